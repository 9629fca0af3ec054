// The monitor functions through the loaded library, on an X server of this
// program's own with two monitors:
//   LEFT:1920x1080+0+0:screen RIGHT:1280x720+1920+0

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common_skf/rendering_window.hpp"
#include "harness/ui_caller.hpp"
#include "harness/ui_wire.hpp"

namespace luskoxr_native::test_support {
namespace {

using common_skf::RenderingWindow;
using ::testing::HasSubstr;

// Function 38 replies with a status byte, a count and that many records. The vector is sized from
// the count first and then filled in place, and the end check catches a record whose layout is
// longer or shorter than the reader assumes.
std::vector<RenderingWindow> listed_monitors() {
    const Bytes reply = call(38);
    ReplyReader reader(reply);
    EXPECT_EQ(reader.kind(), 0x00);
    std::vector<RenderingWindow> windows(static_cast<std::size_t>(reader.count()));
    for (RenderingWindow& window : windows) {
        window = reader.rendering_window();
    }
    EXPECT_TRUE(reader.at_end());
    return windows;
}

// The result refers into the given vector, so the vector must outlive it. A missing name throws,
// which ends the calling test as a failure.
const RenderingWindow& named(const std::vector<RenderingWindow>& windows, std::string_view name) {
    for (const RenderingWindow& window : windows) {
        if (window.name == name) {
            return window;
        }
    }
    throw std::runtime_error("no monitor " + std::string(name));
}

// The reply of a lookup that found a monitor: success, a true flag, then the record.
Bytes present(const RenderingWindow& window) {
    return success_with(ArgumentWriter().put(true).rendering_window(window));
}

// Success with a false flag and nothing after it. A plain false result has the same two bytes, so
// it is also compared with this.
const Bytes kAbsent = {0x00, 0x00};

TEST(MonitorFunctions, ListsEveryMonitorWithTheCaptureDefaults) {
    const auto windows = listed_monitors();
    ASSERT_EQ(windows.size(), 2U);
    const RenderingWindow& left = named(windows, "LEFT");
    const RenderingWindow& right = named(windows, "RIGHT");
    EXPECT_EQ(std::tuple(left.x, left.y, left.width, left.height), std::tuple(0, 0, 1920U, 1080U));
    EXPECT_EQ(std::tuple(right.x, right.y, right.width, right.height),
              std::tuple(1920, 0, 1280U, 720U));
    EXPECT_NE(left.id, right.id);
    // With two monitors, differing flags mean that exactly one is primary, without fixing which.
    EXPECT_NE(left.is_primary, right.is_primary);
    for (const RenderingWindow& window : windows) {
        EXPECT_EQ(window.properties, common_skf::rendering_window_properties_default());
    }
}

// Function 37 takes a bare point and 36 a whole window handle, and both must give the same reply
// for the same position. The handle's name and its size of 99 by 77 match neither monitor, so a
// lookup that used them would fail here.
TEST(MonitorFunctions, PointsFindTheirMonitorWhateverElseTheHandleSays) {
    const auto windows = listed_monitors();
    struct Case {
        std::int32_t x;
        std::int32_t y;
        Bytes reply;
    };
    // x = 1920 is already the first column of RIGHT, so the right edge of LEFT is exclusive. The
    // point 2000, 900 lies within the columns of RIGHT but below its 720 rows, so it belongs to no
    // monitor.
    const Case cases[] = {
        {0, 0, present(named(windows, "LEFT"))},
        {1920, 0, present(named(windows, "RIGHT"))},
        {2000, 900, kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(call(37, ArgumentWriter().put(c.x).put(c.y)), c.reply);
        // A window handle: name, physical height and width, position, refresh, scale.
        const Bytes handle = ArgumentWriter()
                                 .optional(std::optional<std::string>("elsewhere"))
                                 .put(std::uint32_t{77})
                                 .put(std::uint32_t{99})
                                 .put(c.x)
                                 .put(c.y)
                                 .optional(std::optional<std::uint32_t>(59940))
                                 .put(3.5);
        EXPECT_EQ(call(36, handle), c.reply);
    }
}

TEST(MonitorFunctions, ARecordMatchesOnlyItsOwnMonitor) {
    const auto windows = listed_monitors();
    const RenderingWindow& right = named(windows, "RIGHT");
    // The point 100, 100 is on a monitor, but on LEFT, so the record of RIGHT must answer false.
    EXPECT_EQ(call(51, ArgumentWriter().rendering_window(right).put(100).put(100)),
              (Bytes{0x00, 0x00}));
    EXPECT_EQ(call(51, ArgumentWriter().rendering_window(right).put(2000).put(100)),
              (Bytes{0x00, 0x01}));
    EXPECT_EQ(call(53, ArgumentWriter().rendering_window(right)),
              success_with(ArgumentWriter().put(right.id).text("RIGHT")));
}

// The body of a child process, started by name from the parent test further down. Four zero bytes
// are an empty list of moves, which still has to answer true.
TEST(MonitorFunctionsChild, AnEmptyMoveStillApplies) {
    SKIP_OUTSIDE_A_CHILD();
    EXPECT_EQ(call(59, Bytes{0, 0, 0, 0}), (Bytes{0x00, 0x01}));
}

// Lookups without a display succeed with an empty result instead of failing: the list has a zero
// count and the point has no monitor. The empty move, true in the test above, answers false here.
TEST(MonitorFunctionsChild, WithoutAnXServerNothingIsFound) {
    SKIP_OUTSIDE_A_CHILD();
    EXPECT_EQ(call(38), (Bytes{0x00, 0, 0, 0, 0}));
    EXPECT_EQ(call(37, ArgumentWriter().put(0).put(0)), kAbsent);
    EXPECT_EQ(call(59, Bytes{0, 0, 0, 0}), kAbsent);
}

TEST(MonitorFunctions, AnEmptyMoveAppliesAndSaysSo) {
    // The string must match the child test's suite and name. A separate process lets the parent
    // inspect the text that the library prints.
    const ChildRun run = run_child("MonitorFunctionsChild.AnEmptyMoveStillApplies");
    EXPECT_TRUE(run.passed_one_test()) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Successfully applied all display position changes\n"));
}

TEST(MonitorFunctions, WithoutAnXServerTheListIsEmptyAndNothingMoves) {
    // Passing no value for DISPLAY takes the X server away from the child alone; this process
    // keeps its own.
    const ChildRun run = run_child("MonitorFunctionsChild.WithoutAnXServerNothingIsFound",
                                   {{"DISPLAY", std::nullopt}});
    EXPECT_TRUE(run.passed_one_test()) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Found 0 active display devices\n"));
    EXPECT_THAT(run.output, HasSubstr("Failed to apply display changes"));
}

}  // namespace
}  // namespace luskoxr_native::test_support
