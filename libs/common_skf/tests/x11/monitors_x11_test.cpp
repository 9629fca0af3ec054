// Runs against the X display of tools/xvfb-monitors with its default layout:
// LEFT 1920x1080+0+0 on the output "screen", RIGHT 1920x1080+1920+0 without
// output. Xvfb cannot move its single output, so repositioning several
// displays is covered against the fake only.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/display_manager.hpp"
#include "test_support/scoped_env_var.hpp"

namespace common_skf {
namespace {

using Lines = std::vector<std::string>;

// A fatal failure in SetUp keeps the test body from running, so without DISPLAY each test here
// fails once, up front. The test that needs DISPLAY absent therefore stays outside this fixture.
class X11Desktop : public testing::Test {
  protected:
    void SetUp() override {
        // Fail, never skip: a suite without X must not pass.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "needs an X display: run under tools/xvfb-monitors";
    }
};

TEST_F(X11Desktop, ListsBothMonitorsInOrderWithOnePrimary) {
    const auto windows = get_rendering_windows();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].name, "LEFT");
    EXPECT_EQ((std::tuple{windows[0].x, windows[0].y, windows[0].width, windows[0].height}),
              (std::tuple{0, 0, 1920u, 1080u}));
    EXPECT_EQ(windows[1].name, "RIGHT");
    EXPECT_EQ((std::tuple{windows[1].x, windows[1].y, windows[1].width, windows[1].height}),
              (std::tuple{1920, 0, 1920u, 1080u}));
    EXPECT_TRUE(windows[0].is_primary);
    EXPECT_FALSE(windows[1].is_primary);
    for (const auto& w : windows) {
        EXPECT_EQ(w.properties, RenderingWindowProperties{});
        EXPECT_EQ(w.frequency, 0.0f);
        EXPECT_EQ(w.scale_factor, 1.0);
    }
}

TEST_F(X11Desktop, PointLookupsAgreeWithTheListing) {
    const auto windows = get_rendering_windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(get_rendering_window_from_position(0, 0), windows[0]);
    // x = 1920 is RIGHT's first column: a monitor's left edge belongs to it.
    EXPECT_EQ(get_rendering_window_from_position(1920, 540), windows[1]);
    // RIGHT ends at 1920 + 1920 = 3840, and that end is exclusive, so this point lies on no
    // monitor.
    EXPECT_EQ(get_rendering_window_from_position(3840, 0), std::nullopt);
    // The handle's point (2000, 10) falls in RIGHT's columns 1920 to 3839.
    EXPECT_EQ(get_rendering_window_from_handle(WindowHandle{{}, 0, 0, {2000, 10}, {}, 1.0}),
              windows[1]);
    // The last pixel of RIGHT still matches, while x = 1920 is already one past LEFT's last
    // column, 1919.
    EXPECT_TRUE(rendering_window_is_matches(windows[1], 3839, 1079));
    EXPECT_FALSE(rendering_window_is_matches(windows[0], 1920, 0));
}

TEST_F(X11Desktop, EmptyRequestAppliesAndSucceeds) {
    // Capturing has to start before the call, since the output is compared as a whole, in order.
    CapturedLines captured;
    EXPECT_TRUE(set_display_positions({}));
    // RIGHT has no output, so it is not attached to the desktop.
    EXPECT_EQ(captured.out(), (Lines{"0: LEFT - screen", "Found 1 active display devices",
                                     "Requested display positions: {}", "Device Name: 'LEFT'",
                                     "Successfully applied all display position changes"}));
}

TEST_F(X11Desktop, RequestForTheCurrentPositionSucceeds) {
    // Listed before the capture starts, so that nothing this call might print can count among the
    // six lines below.
    const auto windows = get_rendering_windows();
    ASSERT_FALSE(windows.empty());
    CapturedLines captured;
    EXPECT_TRUE(set_display_positions(
        {{rendering_window_to_display_finder(windows[0]), {0, 0}}, {{1, "RIGHT"}, {1920, 0}}}));
    const auto lines = captured.out();
    // Six lines leave room for one position message, at index 4 for LEFT, before the closing line
    // at index 5. RIGHT is requested too, yet gets no such message there and does not make the
    // call fail.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Successfully set position for display LEFT to (0, 0)");
    EXPECT_EQ(lines[5], "Successfully applied all display position changes");
}

TEST_F(X11Desktop, LayoutTheScreenCannotHoldFailsToApply) {
    CapturedLines captured;
    CapturedLogs logs;
    // LEFT's CRTC spans the whole 3840x1080 screen, which cannot grow.
    EXPECT_FALSE(set_display_positions({{{0, "LEFT"}, {100, 0}}}));
    EXPECT_EQ(captured.out().back(), "Failed to apply display changes: DISP_CHANGE(-1)");
    // Why, for the log: the line itself carries only the code.
    const auto records = logs.records();
    // Exactly one record is expected, and the check is fatal because records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Warn);
    EXPECT_EQ(records[0].target, "common_skf");
    // Moving LEFT to x = 100 with its 3840-wide CRTC would need 100 + 3840 = 3940 columns; the
    // height stays 1080.
    EXPECT_NE(records[0].message.find("3940x1080"), std::string::npos) << records[0].message;
    // The failed request must leave the layout as it was.
    EXPECT_EQ(get_rendering_windows().at(0).x, 0);
}

TEST(NoXServer, NothingIsListedAndPositioningFailsWithItsLines) {
    // Stays in scope for the whole test, so each call below runs without DISPLAY.
    const test_support::ScopedEnvVar no_display("DISPLAY", std::nullopt);
    CapturedLines captured;
    // The results are gathered first and checked afterwards. The capture spans all four calls, so
    // the exact three-line match below also leaves no room for extra output from the lookups.
    const auto windows = get_rendering_windows();
    const auto at = get_rendering_window_from_position(0, 0);
    const bool matches = rendering_window_is_matches(RenderingWindow{}, 0, 0);
    const bool result = set_display_positions({{{5, "LEFT"}, {0, 0}}});
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(at, std::nullopt);
    EXPECT_FALSE(matches);
    EXPECT_FALSE(result);
    // The request is echoed with its id and name as given, even though no display was found to
    // match it against.
    EXPECT_EQ(
        captured.out(),
        (Lines{"Found 0 active display devices",
               R"(Requested display positions: {DisplayFinder { id: 5, name: "LEFT" }: (0, 0)})",
               "Failed to apply display changes: DISP_CHANGE(-1)"}));
}

}  // namespace
}  // namespace common_skf
