#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

#include "channels/detail/wakeups.hpp"

namespace channels::detail {

/// What the two ends of a one-shot reply share: at most one value, and
/// whether each end is still there. As in ChannelState, a receiver that
/// waits without holding a thread leaves a wake here.
template <typename T>
class ReplyState {
  public:
    enum class Wait { NoValue, Timeout };

    /// False when the receiver is gone; the value is then dropped.
    bool set(T value) {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (!receiver_alive_) {
            return false;
        }
        value_.emplace(std::move(value));
        finish(wakeups);
        return true;
    }

    void drop_sender() {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (!sender_done_) {
            finish(wakeups);
        }
    }

    void drop_receiver() {
        std::optional<T> unread;
        Wakeups::Wake waiting;
        {
            const std::lock_guard lock(mutex_);
            receiver_alive_ = false;
            unread.swap(value_);
            waiting.swap(waiter_);
        }
        // A value's destructor may reach other channels: run it unlocked.
    }

    /// For a receiver that waits without holding a thread: `ready` runs once
    /// the value is there or the sender is gone (at once when that holds
    /// now); `take` then returns without waiting.
    void when_done(Wakeups::Wake ready) {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (sender_done_) {
            wakeups.add(std::move(ready));
        } else {
            waiter_ = std::move(ready);
        }
    }

    tl::expected<T, Wait> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sender_done_; });
        return take_locked();
    }

    tl::expected<T, Wait> take_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return sender_done_; })) {
            return tl::make_unexpected(Wait::Timeout);
        }
        return take_locked();
    }

  private:
    tl::expected<T, Wait> take_locked() {
        if (!value_) {
            return tl::make_unexpected(Wait::NoValue);
        }
        T value = std::move(*value_);
        value_.reset();
        return value;
    }

    void finish(Wakeups& wakeups) {
        sender_done_ = true;
        changed_.notify_all();
        if (waiter_) {
            wakeups.add(std::move(waiter_));
            waiter_ = nullptr;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    /// The value is set or the sender is gone without one: no more change.
    bool sender_done_ = false;
    bool receiver_alive_ = true;
    Wakeups::Wake waiter_;
};

}  // namespace channels::detail
