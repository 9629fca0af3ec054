#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "platform/input_hook.hpp"
#include "platform/platform_error.hpp"

namespace platform::fake {

/// A hook (a real one, in tests of it) listening on a thread of its own,
/// recording what it delivers; stopped and joined when it goes, whichever
/// way a test ends.
class ListeningHook {
  public:
    explicit ListeningHook(std::unique_ptr<InputHook> hook) : hook_(std::move(hook)) {
        thread_ = std::thread([this] {
            result_ = hook_->listen([this](const HookEvent& e) {
                const std::lock_guard lock(mutex_);
                events_.push_back(e);
            });
        });
    }
    ~ListeningHook() {
        if (thread_.joinable()) {
            hook_->stop();
            thread_.join();
        }
    }
    ListeningHook(const ListeningHook&) = delete;
    ListeningHook& operator=(const ListeningHook&) = delete;

    std::vector<HookEvent> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }
    bool saw(HookEvent event) {
        const auto seen = events();
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }
    /// Stops the hook and waits for listen to return.
    tl::expected<void, PlatformError> stop() {
        hook_->stop();
        thread_.join();
        return result_;
    }

  private:
    std::unique_ptr<InputHook> hook_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<HookEvent> events_;
    tl::expected<void, PlatformError> result_;
};

}  // namespace platform::fake
