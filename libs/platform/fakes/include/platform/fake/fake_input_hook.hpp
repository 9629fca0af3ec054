#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/input_hook.hpp"

namespace platform::fake {

/// Replays a script of events on the listening thread, then waits for
/// stop() as a live hook would (or returns at once with end_after_script);
/// can instead fail to start.
class FakeInputHook final : public InputHook {
  public:
    explicit FakeInputHook(std::vector<HookEvent> script = {}, bool end_after_script = false)
        : script_(std::move(script)), end_after_script_(end_after_script) {}

    /// listen fails with this error, delivering nothing.
    void fail_to_start(PlatformError error) { start_error_ = std::move(error); }

    [[nodiscard]] tl::expected<void, PlatformError> listen(const Callback& callback) override;
    void stop() override;

  private:
    std::vector<HookEvent> script_;
    bool end_after_script_ = false;
    std::optional<PlatformError> start_error_;
    std::mutex mutex_;
    std::condition_variable stopped_changed_;
    bool stopped_ = false;
};

}  // namespace platform::fake
