#include "capture/row_set.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "capture/stale_rows.hpp"

namespace platform {
namespace {

using Runs = std::vector<FrameRows>;

RowSet set_of(const Runs& runs) {
    RowSet set;
    for (const FrameRows rows : runs) {
        set.add(rows);
    }
    return set;
}

Runs runs_of(const RowSet& set) { return {set.runs().begin(), set.runs().end()}; }

TEST(RowSet, KeepsRunsInOrderJoiningThoseThatOverlapOrTouch) {
    struct Case {
        const char* name;
        Runs added;
        Runs runs;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"empty rows", {{5, 0}}, {}},
        {"apart, out of order", {{20, 5}, {0, 5}}, {{0, 5}, {20, 5}}},
        {"touching", {{0, 5}, {5, 5}}, {{0, 10}}},
        {"overlapping", {{0, 6}, {4, 6}}, {{0, 10}}},
        {"inside", {{0, 10}, {3, 2}}, {{0, 10}}},
        {"bridging three", {{0, 2}, {10, 2}, {20, 2}, {1, 20}}, {{0, 22}}},
        {"before all", {{10, 2}, {20, 2}, {0, 3}}, {{0, 3}, {10, 2}, {20, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs_of(set_of(c.added)), c.runs);
    }
}

TEST(RowSet, BandsJoinCloseRunsAndThenTheNearestUntilFewEnoughAreLeft) {
    struct Case {
        const char* name;
        Runs runs;
        Runs bands;
    };
    // At most four bands; runs under 8 rows apart join.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{100, 20}}, {{100, 20}}},
        {"close", {{0, 10}, {17, 3}}, {{0, 20}}},
        {"just far enough", {{0, 10}, {18, 2}}, {{0, 10}, {18, 2}}},
        {"four apart", {{0, 1}, {100, 1}, {200, 1}, {300, 1}}, {{0, 1}, {100, 1}, {200, 1}, {300, 1}}},
        {"six, the nearest joined",
         {{0, 1}, {100, 1}, {150, 1}, {300, 1}, {320, 1}, {500, 1}},
         {{0, 1}, {100, 51}, {300, 21}, {500, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_of(c.runs).bands(4, 8), c.bands);
    }
}

TEST(StaleRows, EachBufferIsWrittenWithWhatChangedSinceItWasLastWritten) {
    StaleRows stale(3, 1080);
    // A new pool: every buffer lacks the whole picture.
    EXPECT_EQ(runs_of(stale.take(0)), (Runs{{0, 1080}}));

    stale.changed(set_of({{10, 5}}));
    EXPECT_EQ(runs_of(stale.take(0)), (Runs{{10, 5}}));
    stale.changed(set_of({{500, 20}}));
    // Buffer 1 was never written, buffer 0 lacks only the latest change.
    EXPECT_EQ(runs_of(stale.take(1)), (Runs{{0, 1080}}));
    EXPECT_EQ(runs_of(stale.take(0)), (Runs{{500, 20}}));
    stale.changed(set_of({{0, 2}}));
    EXPECT_EQ(runs_of(stale.take(2)), (Runs{{0, 1080}}));
    EXPECT_EQ(runs_of(stale.take(1)), (Runs{{0, 2}}));
    EXPECT_EQ(runs_of(stale.take(0)), (Runs{{0, 2}}));
    EXPECT_TRUE(stale.take(0).empty()) << "nothing changed since";

    // A change the last read already wrote into its buffer.
    stale.changed_except(set_of({{40, 4}}), 1);
    EXPECT_TRUE(stale.take(1).empty());
    EXPECT_EQ(runs_of(stale.take(0)), (Runs{{40, 4}}));
    EXPECT_EQ(runs_of(stale.take(2)), (Runs{{40, 4}}));
}

}  // namespace
}  // namespace platform
