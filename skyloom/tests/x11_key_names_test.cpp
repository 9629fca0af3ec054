// Window keys and hook keys name a key alike: on an X server of its own,
// every X keycode pressed and released by XTest reaches the XRecord hook,
// and where the focused GLFW window and the hook both give a code, they
// give the same one, so a combination recorded in a window matches at the
// hook.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "common_skf/captured_lines.hpp"
#include "engine/app.hpp"
#include "engine/window/window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "platform/fake/listening_hook.hpp"
#include "platform/x11/input_hook.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using Kind = platform::HookEvent::Kind;

// The server's keymap binds these to its own video-mode actions
// (XF86Next_VMode, XF86Prev_VMode): it takes the keys itself, and no client
// or record context ever sees them.
bool taken_by_the_server(std::uint32_t keycode) {
    return keycode == 249 || keycode == 250;
}

// Caps Lock and Num Lock change the keyboard's state: each goes twice.
bool is_lock(std::uint32_t keycode) {
    return keycode == 66 || keycode == 77;
}

TEST(KeyNamesX11, TheWindowAndTheHookNameEveryKeyAlike) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    engine::App app;
    app.set_manual_clock(10ms);
    engine::WindowPlugin window_plugin;
    window_plugin.primary_window->title = "KeyNames";
    window_plugin.exit_condition = engine::ExitCondition::DontExit;
    window_plugin.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>(
        std::vector<platform::MonitorDescription>{});
    app.add_plugin(window_plugin);
    for (int i = 0; i < 5; ++i) {
        app.update();
    }
    ASSERT_NO_FATAL_FAILURE(desktop::xdotool("search --name ^KeyNames$ windowfocus"));

    auto hook = platform::x11::open_input_hook();
    ASSERT_TRUE(hook) << hook.error().message;
    // Stopped and joined whichever way the test ends.
    platform::fake::ListeningHook record(std::move(*hook));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto fake = [&](std::uint8_t type, std::uint32_t keycode) {
        xcb_test_fake_input(c, type, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    const auto& keys = app.resource<engine::ButtonInput<engine::KeyCode>>();
    // Steps frames until the hook saw the event and the window had its chance.
    const auto settle = [&](platform::HookEvent e) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        int frames_after = 0;
        while (frames_after < 3 && std::chrono::steady_clock::now() < until) {
            app.update();
            if (record.saw(e)) {
                ++frames_after;
            }
        }
        return record.saw(e);
    };
    // The record context runs once the hook sees a key.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!record.saw({Kind::KeyRelease, 191}) && std::chrono::steady_clock::now() < until) {
        fake(XCB_KEY_PRESS, 191);
        fake(XCB_KEY_RELEASE, 191);
        app.update();
    }
    ASSERT_TRUE(record.saw({Kind::KeyRelease, 191}));
    for (int i = 0; i < 5; ++i) {
        app.update();
    }

    const common_skf::CapturedLines unknown_lines;
    int compared = 0;
    std::vector<std::string> unseen;
    for (std::uint32_t keycode = 8; keycode <= 255; ++keycode) {
        SCOPED_TRACE(keycode);
        for (int round = 0; round < (is_lock(keycode) ? 2 : 1); ++round) {
            record.clear();
            fake(XCB_KEY_PRESS, keycode);
            const bool pressed = settle({Kind::KeyPress, keycode});
            std::optional<engine::KeyCode> in_window;
            if (!keys.get_pressed().empty()) {
                in_window = keys.get_pressed().front();
            }
            fake(XCB_KEY_RELEASE, keycode);
            const bool released = settle({Kind::KeyRelease, keycode});
            if ((!pressed || !released) && !taken_by_the_server(keycode)) {
                unseen.push_back(std::to_string(keycode));
            }
            const auto at_hook = hook_key_to_key_code(keycode);
            if (in_window && at_hook) {
                EXPECT_EQ(*in_window, *at_hook) << engine::key_code_name(*in_window) << " vs "
                                                << engine::key_code_name(*at_hook);
                ++compared;
            }
            EXPECT_TRUE(keys.get_pressed().empty());
        }
    }
    EXPECT_TRUE(unseen.empty()) << "the hook missed " << fmt::format("{}", fmt::join(unseen, " "));
    // Letters, digits, modifiers, F1 to F24 and the rest of a keyboard.
    EXPECT_GE(compared, 100);
    (void)record.stop();
    xcb_disconnect(c);
}

}  // namespace
}  // namespace skyloom
