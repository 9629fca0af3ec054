/*
 * Checks set_display_positions against a fake display configuration, by its result, its printed
 * lines and the calls it makes. The expected course is to list the devices, print the request,
 * stage a position for each match and then either apply everything or discard everything. Most
 * tests go through one helper that captures the output of a single call. Where several requests
 * are printed, the expected line is built from the same map, so no test depends on the map's
 * order.
 */
#include "common_skf/display_manager.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/debug_form.hpp"
#include "platform/fake/fake_display_configuration.hpp"

namespace common_skf {
namespace {

using platform::DisplayChangeResult;
using platform::DisplayMode;
using platform::fake::FakeDisplay;
using platform::fake::FakeDisplayConfiguration;
using Lines = std::vector<std::string>;

// Two attached displays side by side: the second starts at x = 1920, where the first ends.
std::vector<FakeDisplay> two_displays() {
    return {FakeDisplay{{"DISPLAY1", "GPU", true}, DisplayMode{0, 0, 1920, 1080}},
            FakeDisplay{{"DISPLAY2", "GPU", true}, DisplayMode{1920, 0, 1920, 1080}}};
}

struct Run {
    bool result = false;
    Lines lines;
};

// The capture has to exist before the call, and its lines are taken before it goes out of scope.
Run run(FakeDisplayConfiguration& displays, const DisplayPositions& requests) {
    CapturedLines captured;
    const bool result = set_display_positions(displays, requests);
    return {result, captured.out()};
}

// The request map prints in the map's own order, which no test should fix.
std::string requested(const DisplayPositions& requests) {
    return "Requested display positions: " + debug_form(requests);
}

// Lines and stages follow the order of the devices, not of the request map. That is why the
// expected list can be fixed although the map's order is not.
TEST(SetDisplayPositions, MovesEveryRequestedDisplayThenApplies) {
    FakeDisplayConfiguration displays(two_displays());
    const DisplayPositions requests{{{1, "DISPLAY1"}, {0, 0}}, {{2, "DISPLAY2"}, {-1920, 0}}};
    const auto r = run(displays, requests);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              (Lines{"0: DISPLAY1 - GPU", "1: DISPLAY2 - GPU", "Found 2 active display devices",
                     requested(requests), "Device Name: 'DISPLAY1'",
                     "Successfully set position for display DISPLAY1 to (0, 0)",
                     "Device Name: 'DISPLAY2'",
                     "Successfully set position for display DISPLAY2 to (-1920, 0)",
                     "Successfully applied all display position changes"}));
    // The new mode is visible in the fake only after the apply, so this checks more than the
    // printed success.
    EXPECT_EQ(displays.mode("DISPLAY2")->x, -1920);
}

TEST(SetDisplayPositions, PrintsTheRequestWithEscapedNames) {
    // With no displays the first line is the device count, which puts the request at index 1.
    FakeDisplayConfiguration displays;
    const auto r = run(displays, {{{7, "\\\\.\\DISPLAY1"}, {0, -1080}}});
    // Keeps the index below in range.
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(
        r.lines[1],
        R"(Requested display positions: {DisplayFinder { id: 7, name: "\\\\.\\DISPLAY1" }: (0, -1080)})");
}

// An empty request does not end the call early: the devices are listed, the apply is made and the
// result is true.
TEST(SetDisplayPositions, EmptyRequestStillApplies) {
    FakeDisplayConfiguration displays(two_displays());
    const auto r = run(displays, {});
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines, (Lines{"0: DISPLAY1 - GPU", "1: DISPLAY2 - GPU",
                              "Found 2 active display devices", "Requested display positions: {}",
                              "Device Name: 'DISPLAY1'", "Device Name: 'DISPLAY2'",
                              "Successfully applied all display position changes"}));
    // No mode is read for a display that nobody asked to move.
    EXPECT_EQ(displays.calls(), (Lines{"devices", "apply"}));
}

// The printed index is the place in the full device list, while the count covers attached devices
// only. With a detached display at index 1, DISPLAY2 prints as 2 and the total is 3 out of 4.
TEST(SetDisplayPositions, OnlyAttachedDevicesCountAndKeepTheirIndex) {
    auto list = two_displays();
    list.insert(list.begin() + 1, FakeDisplay{{"DISPLAY9", "Mirror", false}, DisplayMode{}});
    list.push_back(FakeDisplay{{"", "Nameless", true}, DisplayMode{}});
    FakeDisplayConfiguration displays(list);
    // Requests for a detached device, an absent one, another case and the
    // empty name are all ignored without a line of their own.
    const DisplayPositions requests{{{9, "DISPLAY9"}, {5, 5}},
                                    {{3, "NOWHERE"}, {5, 5}},
                                    {{1, "display1"}, {5, 5}},
                                    {{4, ""}, {5, 5}}};
    const auto r = run(displays, requests);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              (Lines{"0: DISPLAY1 - GPU", "2: DISPLAY2 - GPU", "3:  - Nameless",
                     "Found 3 active display devices", requested(requests),
                     "Device Name: 'DISPLAY1'", "Device Name: 'DISPLAY2'", "Device Name: ''",
                     "Successfully applied all display position changes"}));
    // With the four requests ignored, nothing is read or staged, yet the apply still takes place.
    EXPECT_EQ(displays.calls(), (Lines{"devices", "apply"}));
}

// A stage that fails does not end the loop, so DISPLAY2 is still staged and reported as a success.
// The one failure then turns the final step from apply into discard and the result into false.
TEST(SetDisplayPositions, FailedStageIsReportedOthersGoOnAndNothingIsApplied) {
    auto list = two_displays();
    // BadMode appears in the printed line as DISP_CHANGE(-2).
    list[0].stage_result = DisplayChangeResult::BadMode;
    FakeDisplayConfiguration displays(list);
    const DisplayPositions requests{{{1, "DISPLAY1"}, {0, 0}}, {{2, "DISPLAY2"}, {3840, 0}}};
    const auto r = run(displays, requests);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.lines,
              (Lines{"0: DISPLAY1 - GPU", "1: DISPLAY2 - GPU", "Found 2 active display devices",
                     requested(requests), "Device Name: 'DISPLAY1'",
                     "Failed to set position for display DISPLAY1: DISP_CHANGE(-2)",
                     "Device Name: 'DISPLAY2'",
                     "Successfully set position for display DISPLAY2 to (3840, 0)"}));
    // DISPLAY2's staged position is dropped, never applied.
    EXPECT_EQ(displays.calls().back(), "discard");
    // Applies once more by hand. If DISPLAY2's position were still staged, this call would move it
    // to x = 3840, so the unchanged 1920 proves that the discard took effect.
    EXPECT_EQ(displays.apply(), DisplayChangeResult::Successful);
    EXPECT_EQ(displays.mode("DISPLAY2")->x, 1920);
}

// A position is staged on top of the current mode, so a display whose mode cannot be read is
// reported and skipped. It counts as a failure just as a refused stage does.
TEST(SetDisplayPositions, UnreadableModeIsReportedAndNotStaged) {
    auto list = two_displays();
    list[1].mode = std::nullopt;
    FakeDisplayConfiguration displays(list);
    const auto r = run(displays, {{{2, "DISPLAY2"}, {0, 1080}}});
    EXPECT_FALSE(r.result);
    // Without this check, size() - 2 could wrap below zero.
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2], "Device Name: 'DISPLAY2'");
    EXPECT_EQ(r.lines.back(), "Failed to get current settings for display DISPLAY2");
    // There is no stage call between reading the mode and the discard.
    EXPECT_EQ(displays.calls(), (Lines{"devices", "current_mode DISPLAY2", "discard"}));
}

// Staging succeeds here, so the false result comes from the apply alone.
TEST(SetDisplayPositions, FailedApplyIsReported) {
    FakeDisplayConfiguration displays(two_displays());
    displays.set_apply_result(DisplayChangeResult::Failed);
    const auto r = run(displays, {{{1, "DISPLAY1"}, {0, 0}}});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.lines.back(), "Failed to apply display changes: DISP_CHANGE(-1)");
}

// The id in a request plays no part in finding the display. Requests that share a name are not
// merged: the mode is read and a position staged once for each of them.
TEST(SetDisplayPositions, MatchesByNameAloneAndEveryMatchingRequestIsStaged) {
    FakeDisplayConfiguration displays(two_displays());
    // A wrong id still moves the display; two ids for one name both stage,
    // and the later one in the map's order decides.
    const DisplayPositions requests{{{999, "DISPLAY2"}, {0, 1080}}, {{2, "DISPLAY2"}, {0, -1080}}};
    const auto r = run(displays, requests);
    EXPECT_TRUE(r.result);
    const auto& calls = displays.calls();
    ASSERT_EQ(calls.size(), 6u);  // devices, 2 x (current_mode, stage), apply
    // The calls are devices, current_mode, stage, current_mode, stage, apply, so index 4 is the
    // second stage. Its y is the one that must remain.
    const auto last_y = calls[4] == "stage DISPLAY2 (0, -1080)" ? -1080 : 1080;
    // Only the position changes: width and height stay as they were in the mode that was read.
    EXPECT_EQ(displays.mode("DISPLAY2"), (DisplayMode{0, last_y, 1920, 1080}));
}

// A request that matches nothing is no failure in itself. The apply is attempted even with no
// devices, and its result becomes the result of the call.
TEST(SetDisplayPositions, WithoutDevicesOnlyTheApplyDecides) {
    FakeDisplayConfiguration displays;
    displays.set_apply_result(DisplayChangeResult::Failed);
    const auto r = run(displays, {{{1, "DISPLAY1"}, {0, 0}}});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(
        r.lines,
        (Lines{
            "Found 0 active display devices",
            R"(Requested display positions: {DisplayFinder { id: 1, name: "DISPLAY1" }: (0, 0)})",
            "Failed to apply display changes: DISP_CHANGE(-1)"}));
}

// The window's x is set as well, but the finder is fully described by the id and the name.
TEST(RenderingWindowToDisplayFinder, CopiesIdAndName) {
    RenderingWindow window;
    window.id = 42;
    window.name = "DISPLAY3";
    window.x = 100;
    EXPECT_EQ(rendering_window_to_display_finder(window), (DisplayFinder{42, "DISPLAY3"}));
}

}  // namespace
}  // namespace common_skf
