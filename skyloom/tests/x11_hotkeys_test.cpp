// Global hotkeys end to end: the workspace started as tools/demo starts it
// on the fixture, the desktop's root window holding the focus, keys and
// buttons typed by xdotool (XTest) reach it through its XRecord hook.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "started_program.hpp"
#include "test_support/child_process.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using desktop::xdotool;

/// The root window takes the keyboard focus, as when the user works on the
/// desktop; the pointer goes onto LEFT.
void focus_the_desktop() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, root, XCB_CURRENT_TIME);
    // A reply: the focus moved before anything else is typed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    xdotool("mousemove 960 540");
}

/// Empty while the root window, which has no name, holds the focus.
std::string focused_window_name() {
    std::string name = ::test_support::command_output({"xdotool", "getwindowfocus", "getwindowname"},
                                                      desktop::kCommandLimit,
                                                      platform::StandardError::Discarded)
                           .value_or("");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

/// The pointer at the middle of RIGHT, the focus on the workspace's window.
void expect_brought_to_front() {
    const platform::DesktopPoint middle_of_right{desktop::kRightX + 960, 540};
    const auto until = std::chrono::steady_clock::now() + 5s;
    std::optional<platform::DesktopPoint> at;
    while (std::chrono::steady_clock::now() < until) {
        at = desktop::pointer_location();
        if (at == middle_of_right && focused_window_name() == "LuskoXR") {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "pointer " << (at ? fmt::format("x:{} y:{}", at->x, at->y) : "unknown")
                  << ", focus on " << focused_window_name();
}

TEST(HotkeysX11, AMiddleClickAndSuperEFromTheDesktopBringTheWorkspaceForward) {
    StartedProgram program;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(program, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));

    ASSERT_NO_FATAL_FAILURE(focus_the_desktop());
    ASSERT_NE(focused_window_name(), "LuskoXR");
    xdotool("click 2");
    ASSERT_TRUE(program.wait_for_output("Hotkey: Back to Skyloom\n", 10s)) << program.output();
    EXPECT_NE(program.output().find("Middle button pressed"), std::string::npos)
        << program.output();
    expect_brought_to_front();

    ASSERT_NO_FATAL_FAILURE(focus_the_desktop());
    ASSERT_NE(focused_window_name(), "LuskoXR");
    xdotool("key super+e");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (count_of(program.output(), "Hotkey: Back to Skyloom\n") < 2 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(count_of(program.output(), "Hotkey: Back to Skyloom\n"), 2u) << program.output();
    expect_brought_to_front();
}

TEST(HotkeysX11, AStoredCombinationAsksTheShellToBringItsApp) {
    StartedProgram program;
    const auto storage = program.folder() / "lusko_xr" / "storage";
    std::filesystem::create_directories(storage);
    std::ofstream(storage / "global_keybindings.json")
        << R"({"hotkeys":{"BackToSkyloom":["SuperLeft","KeyE"],)"
        << R"("BringAppToCurrentDisplay":["ControlLeft","KeyB"],"Recenter":null}})";
    std::optional<ServerEnd> server;
    ASSERT_NO_FATAL_FAILURE(
        start_as_demo_with_link(program, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM, server));

    ASSERT_NO_FATAL_FAILURE(focus_the_desktop());
    xdotool("key ctrl+b");
    bool asked = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!asked && std::chrono::steady_clock::now() < until) {
        asked = server->next(100ms) == "BringAppToCurrentDisplay";
    }
    EXPECT_TRUE(asked) << program.output();
    EXPECT_NE(program.output().find("Hotkey: Bring app to current display\n"), std::string::npos)
        << program.output();
}

}  // namespace
}  // namespace skyloom
