// Global hotkeys end to end: the workspace started as tools/demo starts it
// on the fixture, the desktop's root window holding the focus, keys and
// buttons typed by xdotool (XTest) reach it through its XRecord hook.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/message_listener.hpp"
#include "started_program.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;

void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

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

std::string focused_window_name() {
    std::string name = command_output("xdotool getwindowfocus getwindowname 2>/dev/null");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

/// The pointer at the middle of RIGHT, the focus on the workspace's window.
void expect_brought_to_front() {
    const auto until = std::chrono::steady_clock::now() + 5s;
    std::string location;
    while (std::chrono::steady_clock::now() < until) {
        location = command_output("xdotool getmouselocation");
        if (location.starts_with("x:2880 y:540 ") && focused_window_name() == "LuskoXR") {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "pointer " << location << ", focus on " << focused_window_name();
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
    auto listener =
        platform::MessageListener::listen(*common_skf::local_socket_name(program.folders()));
    ASSERT_TRUE(listener) << listener.error().message;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(program, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
    auto client = listener->accept(30s);
    ASSERT_TRUE(client && *client) << "the workspace did not connect";
    ServerEnd server(std::move(**client));

    ASSERT_NO_FATAL_FAILURE(focus_the_desktop());
    xdotool("key ctrl+b");
    bool asked = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!asked && std::chrono::steady_clock::now() < until) {
        asked = server.next(100ms) == "BringAppToCurrentDisplay";
    }
    EXPECT_TRUE(asked) << program.output();
    EXPECT_NE(program.output().find("Hotkey: Bring app to current display\n"), std::string::npos)
        << program.output();
}

}  // namespace
}  // namespace skyloom
