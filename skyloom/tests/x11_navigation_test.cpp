// The workspace started as tools/demo starts it on the fixture (LEFT shown
// as a screen on RIGHT, the glasses' monitor), driven by XTest input from
// xdotool and photographed with import: a drag moves the screen, W brings
// the camera closer, a ShowPopup from the shell shows its text for 2 s.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "started_program.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using desktop::kClear;
using desktop::kRed;
using desktop::kRightX;
using desktop::right_pixel_is;
using desktop::right_pixel_text;
using desktop::Rgb;
using desktop::xdotool;

constexpr Rgb kBlue{40, 80, 220};

class Navigation : public ::testing::Test {
  protected:
    void start() { start_as_demo(program_, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM); }

    StartedProgram program_;
};

TEST_F(Navigation, ALeftDragMovesTheScreenWithoutAClick) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(right_pixel_is(400, 320, kRed)) << right_pixel_text(400, 320);
    xdotool(
        fmt::format("mousemove {} 540 mousedown 1 sleep 0.3 mousemove_relative -- 100 0 "
                    "sleep 0.3 mouseup 1",
                    kRightX + 960));
    std::this_thread::sleep_for(500ms);
    // 100 px of drag at 0.02 units each: the screen's left edge passed the point.
    EXPECT_TRUE(right_pixel_is(400, 320, kClear)) << right_pixel_text(400, 320);
    // A press held this long is no click: the desktop pointer stays where the drag left it.
    const auto at = desktop::pointer_location();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, kRightX + 1060);
    EXPECT_EQ(at->y, 540);
}

// "Back to Skyloom" warps the pointer to the window's centre, and the motion
// back onto that pixel reaches the window only with the press: the press
// holds the screen where it is, and C bends it while it is held.
TEST_F(Navigation, APressAfterBackToSkyloomHoldsTheScreenInViewAndCBendsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    xdotool(fmt::format("mousemove {} 20 sleep 0.3 key super+e", kRightX + 1900));
    ASSERT_TRUE(program_.wait_for_output("Hotkey: Back to Skyloom\n", 10s)) << program_.output();
    ASSERT_TRUE(desktop::wait_for_pointer_at({kRightX + 960, 540}, 5s)) << "the pointer was not put in the middle";
    xdotool(fmt::format("mousemove {} 1060 sleep 0.3 mousemove {} 540 sleep 0.3 mousedown 1 "
                        "sleep 0.5",
                        kRightX + 1900, kRightX + 960));
    EXPECT_TRUE(right_pixel_is(400, 320, kRed)) << "the press moved the screen away";
    // Flat, the screen's left edge is at about x = 178.
    ASSERT_TRUE(right_pixel_is(100, 320, kClear)) << right_pixel_text(100, 320);
    xdotool("key --delay 150 c c c sleep 0.5 mouseup 1 sleep 0.5");
    // Bent by 0.3, its edges come closer and wider.
    EXPECT_TRUE(right_pixel_is(100, 320, kRed)) << right_pixel_text(100, 320);
    EXPECT_TRUE(right_pixel_is(400, 320, kRed)) << "the screen left the view after the release";
}

TEST_F(Navigation, HoldingWBringsTheCameraCloser) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(right_pixel_is(1780, 1010, kClear)) << right_pixel_text(1780, 1010);
    // No window manager gives the focus: ask for it.
    xdotool("search --name ^LuskoXR$ windowfocus");
    xdotool("keydown w sleep 0.4 keyup w");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(right_pixel_is(1780, 1010, kBlue)) << right_pixel_text(1780, 1010);
}

TEST_F(Navigation, APopupFromTheShellShowsForTwoSeconds) {
    std::optional<ServerEnd> server;
    ASSERT_NO_FATAL_FAILURE(
        start_as_demo_with_link(program_, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM, server));
    ASSERT_TRUE(desktop::right_box_is_clear(desktop::kPopupCorner));
    server->send(ipc_messages::server_message::ShowPopup{"Hello"});
    ASSERT_TRUE(program_.wait_for_output("Showing popup: Hello\n", 10s)) << program_.output();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(desktop::right_box_is_clear(desktop::kPopupCorner)) << "no text 50 px from the corner";
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(desktop::right_box_is_clear(desktop::kPopupCorner)) << "the popup stayed";
}

}  // namespace
}  // namespace skyloom
