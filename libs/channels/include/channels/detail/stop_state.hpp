#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "channels/detail/wakeups.hpp"

namespace channels::detail {

/// A flag that goes from running to stopped once. As in ChannelState,
/// blocking waiters wait on the condition variable and those that hold no
/// thread leave a wake, run once the mutex is released.
class StopState {
  public:
    void stop() {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        changed_.notify_all();
        for (Wakeups::Wake& wake : wakes_) {
            wakeups.add(std::move(wake));
        }
        wakes_.clear();
    }

    /// For a waiter that holds no thread: `stopped` runs once the stop comes
    /// (at once when it has come).
    void when_stopped(Wakeups::Wake stopped) const {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            wakeups.add(std::move(stopped));
            return;
        }
        wakes_.push_back(std::move(stopped));
    }

    [[nodiscard]] bool stopped() const {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

    void wait() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_; });
    }

    [[nodiscard]] bool wait_for(std::chrono::steady_clock::duration timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return stopped_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Receivers are const views of the state; a waiting one adds its wake.
    mutable std::vector<Wakeups::Wake> wakes_;
    bool stopped_ = false;
};

}  // namespace channels::detail
