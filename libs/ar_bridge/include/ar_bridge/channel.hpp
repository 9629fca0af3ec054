#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <tl/expected.hpp>

namespace ar_bridge {

/// A failed send: every receiver is gone. Carries the unsent value back.
template <typename T>
struct SendError {
    T value;
};

/// "SendError(..)", the form in which failed sends are logged.
inline constexpr const char* kSendErrorDebug = "SendError(..)";

enum class TrySendError { Full, Disconnected };
enum class TryRecvError { Empty, Disconnected };
enum class RecvError { Disconnected };
enum class RecvTimeoutError { Timeout, Disconnected };

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> items;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Receiver;

/// The sending end of a bounded channel. Copying makes another sender; the
/// channel is disconnected for the receiver once every sender is gone.
/// Thread-safe.
template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            const std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    /// Waits while the channel is full; fails at once, and wakes up to fail,
    /// when the receiver is gone.
    [[nodiscard]] tl::expected<void, SendError<T>> send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] {
            return !state_->receiver_alive || state_->items.size() < state_->capacity;
        });
        if (!state_->receiver_alive) {
            return tl::make_unexpected(SendError<T>{std::move(value)});
        }
        state_->items.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return {};
    }

    /// Never waits. On failure the value is dropped.
    [[nodiscard]] tl::expected<void, TrySendError> try_send(T value) {
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) {
            return tl::make_unexpected(TrySendError::Disconnected);
        }
        if (state_->items.size() >= state_->capacity) {
            return tl::make_unexpected(TrySendError::Full);
        }
        state_->items.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return {};
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            const std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->not_empty.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The receiving end of a bounded channel; one per channel. Items sent before
/// the last sender went away can still be received. Dropping it makes every
/// send fail, including sends waiting on a full channel. Thread-safe.
template <typename T>
class Receiver {
  public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    /// Never waits; tells an empty channel from one whose senders are gone.
    [[nodiscard]] tl::expected<T, TryRecvError> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->items.empty()) {
            return tl::make_unexpected(state_->senders == 0 ? TryRecvError::Disconnected
                                                            : TryRecvError::Empty);
        }
        return take(lock);
    }

    /// Waits for an item; fails once the channel is empty and every sender
    /// is gone.
    [[nodiscard]] tl::expected<T, RecvError> recv() {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock,
                               [&] { return !state_->items.empty() || state_->senders == 0; });
        if (state_->items.empty()) {
            return tl::make_unexpected(RecvError::Disconnected);
        }
        return take(lock);
    }

    /// As recv, waiting at most `timeout`.
    [[nodiscard]] tl::expected<T, RecvTimeoutError> recv_for(
        std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->not_empty.wait_for(
            lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        if (!ready) {
            return tl::make_unexpected(RecvTimeoutError::Timeout);
        }
        if (state_->items.empty()) {
            return tl::make_unexpected(RecvTimeoutError::Disconnected);
        }
        return take(lock);
    }

    /// Items waiting now.
    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

  private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    T take(std::unique_lock<std::mutex>& lock) {
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    void release() {
        if (!state_) {
            return;
        }
        {
            const std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            // Queued items can never be received; free them now.
            state_->items.clear();
        }
        state_->not_full.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A channel that holds at most `capacity` items (at least 1).
template <typename T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    assert(capacity > 0 && "a bounded channel needs room for one item");
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace ar_bridge
