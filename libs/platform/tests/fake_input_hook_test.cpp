/*
 * Plays a scripted list of key and button events through a listen call that lasts until it is
 * stopped, and checks on which thread the callback runs. A start failure has to suppress the
 * script altogether.
 */
#include "platform/fake/fake_input_hook.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform::fake {
namespace {

using Kind = HookEvent::Kind;

TEST(FakeInputHook, ReplaysItsScriptOnTheListeningThreadUntilStopped) {
    const std::vector<HookEvent> script{
        {Kind::KeyPress, 133}, {Kind::KeyPress, 26}, {Kind::MiddlePress, 0}};
    FakeInputHook hook(script);
    std::vector<HookEvent> seen;
    std::thread::id on;
    std::thread listener([&] {
        EXPECT_TRUE(hook.listen([&](const HookEvent& e) {
            seen.push_back(e);
            on = std::this_thread::get_id();
        }));
    });
    const std::thread::id listening = listener.get_id();
    // The stop may come before the listener thread has begun, yet the whole script must still
    // reach the callback before listen returns.
    hook.stop();
    listener.join();
    EXPECT_EQ(seen, script);
    EXPECT_EQ(on, listening);
}

TEST(FakeInputHook, FailsToStartWithItsErrorAndDeliversNothing) {
    FakeInputHook hook({{Kind::KeyPress, 38}}, true);
    hook.fail_to_start(PlatformError{"the X server lacks RECORD"});
    int calls = 0;
    const auto result = hook.listen([&](const HookEvent&) { ++calls; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the X server lacks RECORD");
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform::fake
