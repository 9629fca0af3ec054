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
        Runs bands{{1, 1}};
        set_of(c.runs).bands(4, 8, bands);
        EXPECT_EQ(bands, c.bands);
    }
}

TEST(RowSet, TallBandsAreHalvedUntilLowEnoughOrAsManyAsAllowed) {
    struct Case {
        const char* name;
        Runs bands;
        Runs split;
    };
    // At most four bands of at most 270 rows.
    const Case cases[] = {
        {"none", {}, {}},
        {"low enough", {{0, 270}, {500, 10}}, {{0, 270}, {500, 10}}},
        {"a whole monitor in quarters",
         {{0, 1080}},
         {{0, 270}, {270, 270}, {540, 270}, {810, 270}}},
        {"an odd height", {{0, 1081}}, {{0, 271}, {271, 270}, {541, 270}, {811, 270}}},
        {"the tallest first, as many as allowed",
         {{0, 10}, {100, 800}, {950, 20}},
         {{0, 10}, {100, 400}, {500, 400}, {950, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs bands = c.bands;
        split_tall_bands(bands, 270, 4);
        EXPECT_EQ(bands, c.split);
    }
}

/// Full-width rows, as damage across the monitor gives them.
ChangedPixels rows_changed(FrameRows rows) {
    ChangedPixels pixels;
    pixels.add(FrameArea{0, rows.first, 1920, rows.count});
    return pixels;
}

/// Takes from a pool's stale pixels into one object, reused as a capturer
/// reuses it.
class Taker {
  public:
    explicit Taker(StaleRows& stale) : stale_(stale) {}
    const ChangedPixels& take(std::size_t buffer) {
        stale_.take(buffer, taken_);
        return taken_;
    }

  private:
    StaleRows& stale_;
    ChangedPixels taken_;
};

TEST(StaleRows, EachBufferIsWrittenWithWhatChangedSinceItWasLastWritten) {
    StaleRows pool(3, 1920, 1080);
    Taker stale(pool);
    // A new pool: every buffer lacks the whole picture.
    EXPECT_EQ(stale.take(0).area, (FrameArea{0, 0, 1920, 1080}));

    pool.changed(rows_changed({10, 5}));
    EXPECT_EQ(runs_of(stale.take(0).rows), (Runs{{10, 5}}));
    pool.changed(rows_changed({500, 20}));
    // Buffer 1 was never written, buffer 0 lacks only the latest change.
    EXPECT_EQ(runs_of(stale.take(1).rows), (Runs{{0, 1080}}));
    EXPECT_EQ(runs_of(stale.take(0).rows), (Runs{{500, 20}}));
    pool.changed(rows_changed({0, 2}));
    EXPECT_EQ(runs_of(stale.take(2).rows), (Runs{{0, 1080}}));
    EXPECT_EQ(runs_of(stale.take(1).rows), (Runs{{0, 2}}));
    EXPECT_EQ(runs_of(stale.take(0).rows), (Runs{{0, 2}}));
    EXPECT_TRUE(stale.take(0).empty()) << "nothing changed since";

    // A change the last read already wrote into its buffer.
    pool.changed_except(rows_changed({40, 4}), 1);
    EXPECT_TRUE(stale.take(1).empty());
    EXPECT_EQ(runs_of(stale.take(0).rows), (Runs{{40, 4}}));
    EXPECT_EQ(runs_of(stale.take(2).rows), (Runs{{40, 4}}));
}

TEST(StaleRows, ABufferLacksOnlyTheColumnsAroundWhatChangedInIt) {
    StaleRows pool(2, 1920, 1080);
    Taker stale(pool);
    stale.take(0);
    stale.take(1);
    ChangedPixels region;
    region.add(FrameArea{200, 200, 640, 360});
    pool.changed(region);
    EXPECT_EQ(stale.take(0).area, (FrameArea{200, 200, 640, 360}));
    // A cursor's move to the right, later: buffer 1 lacks both, buffer 0
    // the cursor's columns alone.
    ChangedPixels cursor;
    cursor.add(FrameArea{1000, 500, 32, 32});
    pool.changed(cursor);
    const ChangedPixels both = stale.take(1);
    EXPECT_EQ(both.area, (FrameArea{200, 200, 832, 360}));
    EXPECT_EQ(runs_of(both.rows), (Runs{{200, 360}}));
    EXPECT_EQ(stale.take(0).area, (FrameArea{1000, 500, 32, 32}));
}

}  // namespace
}  // namespace platform
