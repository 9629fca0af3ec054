// The workspace started as tools/demo starts it (LEFT shown as a screen on
// RIGHT, the glasses' monitor) on an X server in an IPC namespace of its own
// (tools/xvfb-monitors --own-ipc), which cannot attach the program's shared
// memory, as a display reached over a network cannot.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "started_program.hpp"
#include "test_support/child_process.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using desktop::kClear;
using desktop::right_pixel_is;
using desktop::right_pixel_text;
using desktop::Rgb;

TEST(CaptureWithoutSharedMemory, ShowsLeftOnTheGlassesMonitorAndEndsWithCodeZeroOnAClose) {
    StartedProgram program;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(program, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));

    // LEFT's quadrants (red, green; yellow, blue) as the screen in RIGHT's
    // middle shows them.
    const struct {
        int x, y;
        Rgb colour;
    } quadrants[] = {
        {569, 320, {220, 40, 40}},
        {1351, 320, {40, 200, 60}},
        {1351, 760, {40, 80, 220}},
        {569, 760, {240, 220, 40}},
    };
    for (const auto& q : quadrants) {
        SCOPED_TRACE(fmt::format("({}, {})", q.x, q.y));
        EXPECT_TRUE(right_pixel_is(q.x, q.y, q.colour)) << right_pixel_text(q.x, q.y);
    }
    EXPECT_TRUE(right_pixel_is(20, 20, kClear)) << right_pixel_text(20, 20);

    const auto closed = ::test_support::command_output(
        {SKYLOOM_DEMO_HELPER_PROGRAM, "close", std::to_string(program.pid())},
        desktop::kCommandLimit);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(program.wait_exit(60s), 0);
    const std::string seen = program.output();
    EXPECT_EQ(count_of(seen, "Failed to get next frame: "), 1u) << seen;
    EXPECT_EQ(count_of(seen, "Failed to get next frame: the X server cannot attach shared memory\n"
                             "Screen capture falls back to "),
              1u)
        << seen;
}

}  // namespace
}  // namespace skyloom
