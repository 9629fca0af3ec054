#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

#include <tl/expected.hpp>

namespace channels::detail {

/// What a channel's two ends share: the queue, the count of senders and
/// whether the receiving end still takes items. Every change that can end a
/// wait goes through one of the `wake_*` functions, the one place where a
/// waiter of another kind (an awaiting coroutine) would be woken as well.
template <typename T>
class ChannelState {
  public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

    enum class Push { Done, Full, Closed };

    /// Waits for room unless `wait` is false. The value stays with the caller
    /// unless the result is Done.
    Push push(T& value, bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) {
            not_full_.wait(lock, [&] { return !open_ || items_.size() < capacity_; });
        }
        if (!open_) {
            return Push::Closed;
        }
        if (items_.size() >= capacity_) {
            return Push::Full;
        }
        items_.push_back(std::move(value));
        lock.unlock();
        wake_receiver_for_item();
        return Push::Done;
    }

    /// Empty, or nothing can arrive any more.
    enum class Pop { Empty, Disconnected, Timeout };

    tl::expected<T, Pop> try_pop() {
        std::unique_lock lock(mutex_);
        if (items_.empty()) {
            return tl::make_unexpected(disconnected() ? Pop::Disconnected : Pop::Empty);
        }
        return take(lock);
    }

    tl::expected<T, Pop> pop() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !items_.empty() || disconnected(); });
        if (items_.empty()) {
            return tl::make_unexpected(Pop::Disconnected);
        }
        return take(lock);
    }

    tl::expected<T, Pop> pop_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_for(lock, timeout,
                                 [&] { return !items_.empty() || disconnected(); })) {
            return tl::make_unexpected(Pop::Timeout);
        }
        if (items_.empty()) {
            return tl::make_unexpected(Pop::Disconnected);
        }
        return take(lock);
    }

    /// Takes no more items; hands back those still queued, oldest first.
    std::deque<T> close() {
        std::deque<T> left;
        {
            const std::lock_guard lock(mutex_);
            open_ = false;
            left.swap(items_);
        }
        wake_all_senders();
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
        bool last = false;
        {
            const std::lock_guard lock(mutex_);
            last = --senders_ == 0;
        }
        if (last) {
            wake_receiver_for_end();
        }
    }

    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    /// Nothing more can arrive: every sender is gone or the receiver closed.
    [[nodiscard]] bool disconnected() const { return senders_ == 0 || !open_; }

    T take(std::unique_lock<std::mutex>& lock) {
        T value = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        wake_sender_for_room();
        return value;
    }

    void wake_receiver_for_item() { not_empty_.notify_one(); }
    void wake_receiver_for_end() { not_empty_.notify_all(); }
    void wake_sender_for_room() { not_full_.notify_one(); }
    void wake_all_senders() { not_full_.notify_all(); }

    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<T> items_;
    std::size_t capacity_;
    std::size_t senders_ = 1;
    bool open_ = true;
};

}  // namespace channels::detail
