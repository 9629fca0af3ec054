#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

namespace channels::detail {

/// What the two ends of a one-shot reply share: at most one value, and
/// whether each end is still there. As in ChannelState, `wake_receiver` is
/// the one place where any waiter is woken.
template <typename T>
class ReplyState {
  public:
    enum class Wait { NoValue, Timeout };

    /// False when the receiver is gone; the value is then dropped.
    bool set(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (!receiver_alive_) {
                return false;
            }
            value_.emplace(std::move(value));
            sender_done_ = true;
        }
        wake_receiver();
        return true;
    }

    void drop_sender() {
        {
            const std::lock_guard lock(mutex_);
            if (sender_done_) {
                return;
            }
            sender_done_ = true;
        }
        wake_receiver();
    }

    void drop_receiver() {
        std::optional<T> unread;
        {
            const std::lock_guard lock(mutex_);
            receiver_alive_ = false;
            unread.swap(value_);
        }
        // A value's destructor may reach other channels: run it unlocked.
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

    void wake_receiver() { changed_.notify_all(); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    /// The value is set or the sender is gone without one: no more change.
    bool sender_done_ = false;
    bool receiver_alive_ = true;
};

}  // namespace channels::detail
