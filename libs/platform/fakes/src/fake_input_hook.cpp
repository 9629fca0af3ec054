/*
 * Replays the scripted events into the callback on the caller's own thread, then returns or blocks
 * until another thread calls stop().
 */
#include "platform/fake/fake_input_hook.hpp"

namespace platform::fake {

tl::expected<void, PlatformError> FakeInputHook::listen(const Callback& callback) {
    if (start_error_) {
        return tl::make_unexpected(*start_error_);
    }
    for (const HookEvent& event : script_) {
        callback(event);
    }
    if (!end_after_script_) {
        std::unique_lock lock(mutex_);
        // The predicate lets a stop() that came before the wait end it at once.
        stopped_changed_.wait(lock, [&] { return stopped_; });
    }
    return {};
}

void FakeInputHook::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopped_changed_.notify_all();
}

}  // namespace platform::fake
