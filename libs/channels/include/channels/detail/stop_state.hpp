#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace channels::detail {

/// A flag that goes from running to stopped once. As in ChannelState,
/// `wake_waiters` is the one place where any waiter is woken.
class StopState {
  public:
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
            stopped_ = true;
        }
        wake_waiters();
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
    void wake_waiters() { changed_.notify_all(); }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace channels::detail
