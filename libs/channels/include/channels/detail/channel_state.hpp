#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include <tl/expected.hpp>

#include "channels/detail/wakeups.hpp"

namespace channels::detail {

/// What a channel's two ends share: the queue, the count of senders and
/// whether the receiving end still takes items. Blocking ends wait on the
/// condition variables; ends that wait without holding a thread (the
/// awaitable forms) leave a wake here instead. Wakes run once the mutex is
/// released (see Wakeups).
template <typename T>
class ChannelState {
  public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

    enum class Push { Done, Full, Closed };

    /// Waits for room unless `wait` is false. The value stays with the caller
    /// unless the result is Done.
    Push push(T& value, bool wait) {
        Wakeups wakeups;
        std::unique_lock lock(mutex_);
        if (wait) {
            not_full_.wait(lock, [&] { return !open_ || has_room(); });
        }
        if (!open_) {
            return Push::Closed;
        }
        if (!has_room()) {
            return Push::Full;
        }
        queue(std::move(value), wakeups);
        return Push::Done;
    }

    /// Called once: true when the value is queued, false when the channel
    /// takes no more items (the value then is still the caller's).
    using SendDone = std::move_only_function<void(bool queued)>;

    /// For a sender that waits without holding a thread. Queues `value` now
    /// when there is room; otherwise `value` stays in place (the caller keeps
    /// it alive and leaves it alone until `done` runs) and is moved into the
    /// queue as soon as room comes, waiting senders of this kind in arrival
    /// order and ahead of blocked ones.
    void push_or_wait(T& value, SendDone done) {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (open_ && !has_room()) {
            send_waiters_.push_back({&value, std::move(done)});
            return;
        }
        const bool queued = open_;
        if (queued) {
            queue(std::move(value), wakeups);
        }
        wakeups.add([done = std::move(done), queued]() mutable { done(queued); });
    }

    /// Empty, or nothing can arrive any more.
    enum class Pop { Empty, Disconnected, Timeout };

    tl::expected<T, Pop> try_pop() {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (items_.empty()) {
            return tl::make_unexpected(disconnected() ? Pop::Disconnected : Pop::Empty);
        }
        return take(wakeups);
    }

    tl::expected<T, Pop> pop() {
        Wakeups wakeups;
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !items_.empty() || disconnected(); });
        if (items_.empty()) {
            return tl::make_unexpected(Pop::Disconnected);
        }
        return take(wakeups);
    }

    tl::expected<T, Pop> pop_for(std::chrono::steady_clock::duration timeout) {
        Wakeups wakeups;
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_for(lock, timeout,
                                 [&] { return !items_.empty() || disconnected(); })) {
            return tl::make_unexpected(Pop::Timeout);
        }
        if (items_.empty()) {
            return tl::make_unexpected(Pop::Disconnected);
        }
        return take(wakeups);
    }

    /// Names a registration of when_ready; kFired for one that ran at once.
    using WaitId = std::uint64_t;
    static constexpr WaitId kFired = 0;

    /// For a receiver that waits without holding a thread: `ready` runs once
    /// an item is there or nothing more can arrive (at once when that holds
    /// now); the receiver then tries again. An item wakes only the oldest
    /// registration.
    WaitId when_ready(Wakeups::Wake ready) {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (items_.empty() && !disconnected()) {
            receive_waiters_.push_back({++last_wait_id_, std::move(ready)});
            return last_wait_id_;
        }
        wakeups.add(std::move(ready));
        return kFired;
    }

    /// Takes back a registration that has not run. A receiver waiting on
    /// several channels withdraws from those that did not wake it, or a
    /// stale registration would take the next item's wake.
    void withdraw(WaitId id) {
        if (id == kFired) {
            return;
        }
        const std::lock_guard lock(mutex_);
        std::erase_if(receive_waiters_,
                      [id](const ReceiveWaiter& waiter) { return waiter.id == id; });
    }

    /// Takes no more items; hands back those still queued, oldest first.
    /// Senders waiting for room fail and keep their values.
    std::deque<T> close() {
        std::deque<T> left;
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        open_ = false;
        left.swap(items_);
        for (SendWaiter& waiter : send_waiters_) {
            wakeups.add([done = std::move(waiter.done)]() mutable { done(false); });
        }
        send_waiters_.clear();
        not_full_.notify_all();
        wake_every_receiver(wakeups);
        return left;
    }

    /// The receiving end is gone: queued items can never be received, so
    /// they are freed now.
    void drop_receiver() { (void)close(); }

    void add_sender() {
        const std::lock_guard lock(mutex_);
        ++senders_;
    }

    void remove_sender() {
        Wakeups wakeups;
        const std::lock_guard lock(mutex_);
        if (--senders_ == 0) {
            wake_every_receiver(wakeups);
        }
    }

    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    struct SendWaiter {
        T* value;
        SendDone done;
    };

    struct ReceiveWaiter {
        WaitId id;
        Wakeups::Wake wake;
    };

    /// Nothing more can arrive: every sender is gone or the receiver closed.
    [[nodiscard]] bool disconnected() const { return senders_ == 0 || !open_; }

    /// Room is handed to waiting senders at once, so while there is room
    /// none of them waits.
    [[nodiscard]] bool has_room() const { return items_.size() < capacity_; }

    void queue(T value, Wakeups& wakeups) {
        items_.push_back(std::move(value));
        not_empty_.notify_one();
        if (!receive_waiters_.empty()) {
            wakeups.add(std::move(receive_waiters_.front().wake));
            receive_waiters_.pop_front();
        }
    }

    T take(Wakeups& wakeups) {
        T value = std::move(items_.front());
        items_.pop_front();
        if (send_waiters_.empty()) {
            not_full_.notify_one();
        } else {
            SendWaiter waiter = std::move(send_waiters_.front());
            send_waiters_.pop_front();
            items_.push_back(std::move(*waiter.value));
            wakeups.add([done = std::move(waiter.done)]() mutable { done(true); });
        }
        return value;
    }

    void wake_every_receiver(Wakeups& wakeups) {
        not_empty_.notify_all();
        for (ReceiveWaiter& waiter : receive_waiters_) {
            wakeups.add(std::move(waiter.wake));
        }
        receive_waiters_.clear();
    }

    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<T> items_;
    std::deque<SendWaiter> send_waiters_;
    std::deque<ReceiveWaiter> receive_waiters_;
    WaitId last_wait_id_ = kFired;
    std::size_t capacity_;
    std::size_t senders_ = 1;
    bool open_ = true;
};

}  // namespace channels::detail
