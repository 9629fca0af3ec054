// The XRecord hook on a real X server of its own, fed by XTest from xdotool
// and from a client of the test's own.

#include "platform/x11/input_hook.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/fake/listening_hook.hpp"
#include "test_support/scoped_env_var.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Kind = HookEvent::Kind;

// F13: a key no test types.
constexpr std::uint8_t kProbeKeycode = 191;

using Listening = fake::ListeningHook;

/// Presses and releases the probe key until the hook has seen it: from then
/// on the record context is enabled.
void wait_until_recording(Listening& listening) {
    // The probe keys come from a connection separate from the hook's. Since the assertions here
    // only leave this function, callers wrap it in ASSERT_NO_FATAL_FAILURE.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Keys sent before recording has begun are not seen, so the pair is sent again until one
    // arrives or ten seconds pass.
    while (!listening.saw({Kind::KeyRelease, kProbeKeycode}) &&
           std::chrono::steady_clock::now() < until) {
        // The release follows each press, so the key is not left held down, and the loop waits for
        // the later event of the pair.
        for (const std::uint8_t type :
             {std::uint8_t{XCB_KEY_PRESS}, std::uint8_t{XCB_KEY_RELEASE}}) {
            xcb_test_fake_input(c, type, kProbeKeycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // Asking for a reply sends the buffered requests and waits until the server has worked
        // through them; the reply itself is not needed.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(20ms);
    }
    xcb_disconnect(c);
    ASSERT_TRUE(listening.saw({Kind::KeyRelease, kProbeKeycode})) << "the hook saw nothing";
    // Drops the probe events, which would otherwise stand before the expected ones.
    listening.clear();
}

TEST(X11InputHook, SeesKeysAutoRepeatAndTheMiddleButtonOfAnyClient) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    auto hook = x11::open_input_hook();
    ASSERT_TRUE(hook) << hook.error().message;
    Listening listening(std::move(*hook));
    ASSERT_NO_FATAL_FAILURE(wait_until_recording(listening));

    // Holding e for 0.8 s gives auto-repeat time to start. Button 2 is the middle one; button 4 is
    // a wheel step, which must not show up in the events.
    ASSERT_EQ(std::system("xdotool keydown super keydown e sleep 0.8 keyup e keyup super "
                          "click 2 click 4"),
              0);
    const HookEvent last{Kind::MiddleRelease, 0};
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Waits for the last expected event and not for a fixed time; the limit only matters when it
    // never comes.
    while (!listening.saw(last) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);  // anything late would show now
    ASSERT_TRUE(listening.stop());

    // Auto-repeat arrives as more presses of the held key.
    std::vector<HookEvent> seen = listening.events();
    const HookEvent e_down{Kind::KeyPress, 26};
    // The first press is counted too, so 2 means at least one repeat.
    const auto repeats = std::count(seen.begin(), seen.end(), e_down);
    EXPECT_GE(repeats, 2) << "no auto-repeat of a key held 0.8 s";
    // Joins only neighbouring equal events: five presses of e in a row become one, while a press
    // out of its place stays and fails the comparison.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<HookEvent>{{Kind::KeyPress, 133},
                                            e_down,
                                            {Kind::KeyRelease, 26},
                                            {Kind::KeyRelease, 133},
                                            {Kind::MiddlePress, 0},
                                            last}));
}

TEST(X11InputHook, StopEndsListenEvenBeforeItStarts) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    auto hook = x11::open_input_hook();
    ASSERT_TRUE(hook) << hook.error().message;
    (*hook)->stop();
    // The early stop has to be remembered, as nothing else would end this call.
    EXPECT_TRUE((*hook)->listen([](const HookEvent&) {}));
}

TEST(X11InputHook, NoServerIsAFailure) {
    // Names a display where no server is expected; the variable is set for this scope only.
    const test_support::ScopedEnvVar display("DISPLAY", std::string(":9987"));
    const auto hook = x11::open_input_hook();
    ASSERT_FALSE(hook);
    EXPECT_EQ(hook.error().message, "cannot connect to the X server: socket, pipe or stream error");
}

}  // namespace
}  // namespace platform
