#pragma once

#include <cassert>
#include <chrono>
#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "channels/detail/channel_state.hpp"
#include "channels/detail/unique_end.hpp"
#include "channels/fwd.hpp"

namespace channels {

/// A failed send: the receiver is gone or closed. Carries the unsent value back.
template <typename T>
struct SendError {
    T value;
};

/// "SendError(..)", the form in which failed sends are logged.
inline constexpr const char* kSendErrorDebug = "SendError(..)";
/// The text of a receive from a channel that is empty and has no sender left.
inline constexpr const char* kRecvErrorText = "receiving on a closed channel";

enum class TrySendError { Full, Disconnected };
enum class TryRecvError { Empty, Disconnected };
enum class RecvError { Disconnected };
enum class RecvTimeoutError { Timeout, Disconnected };

template <typename T>
class Receiver;

/// The sending end of a channel. Copying makes another sender; the channel
/// is disconnected for the receiver once every sender is gone. Thread-safe.
template <typename T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            state_->add_sender();
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (state_) {
            state_->remove_sender();
        }
    }

    /// Waits while a bounded channel is full; fails at once, and wakes up to
    /// fail, when the receiver is gone or closed.
    [[nodiscard]] tl::expected<void, SendError<T>> send(T value) {
        if (state_->push(value, true) != State::Push::Done) {
            return tl::make_unexpected(SendError<T>{std::move(value)});
        }
        return {};
    }

    /// Never waits. On failure the value is dropped.
    [[nodiscard]] tl::expected<void, TrySendError> try_send(T value) {
        switch (state_->push(value, false)) {
            case State::Push::Done:
                return {};
            case State::Push::Full:
                return tl::make_unexpected(TrySendError::Full);
            case State::Push::Closed:
                break;
        }
        return tl::make_unexpected(TrySendError::Disconnected);
    }

  private:
    friend struct detail::AsyncAccess;
    using State = detail::ChannelState<T>;

    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();

    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

/// The receiving end of a channel; one per channel. Items sent before the
/// last sender went away can still be received. Dropping it makes every send
/// fail, including sends waiting on a full channel. Thread-safe.
template <typename T>
class Receiver {
  public:
    /// Never waits; tells an empty channel from one whose senders are gone.
    [[nodiscard]] tl::expected<T, TryRecvError> try_recv() {
        return end_->try_pop().map_error([](Pop why) {
            return why == Pop::Empty ? TryRecvError::Empty : TryRecvError::Disconnected;
        });
    }

    /// Waits for an item; fails once the channel is empty and nothing more
    /// can arrive (every sender is gone, or the channel is closed).
    [[nodiscard]] tl::expected<T, RecvError> recv() {
        return end_->pop().map_error([](Pop) { return RecvError::Disconnected; });
    }

    /// As recv, waiting at most `timeout`.
    [[nodiscard]] tl::expected<T, RecvTimeoutError> recv_for(
        std::chrono::steady_clock::duration timeout) {
        return end_->pop_for(timeout).map_error([](Pop why) {
            return why == Pop::Timeout ? RecvTimeoutError::Timeout : RecvTimeoutError::Disconnected;
        });
    }

    /// Takes no more items: every later send fails and hands its value back,
    /// and senders waiting for room wake up to fail. Returns the items still
    /// queued, oldest first; receiving afterwards reports a disconnected
    /// channel.
    [[nodiscard]] std::vector<T> close_and_drain() {
        std::deque<T> left = end_->close();
        return {std::make_move_iterator(left.begin()), std::make_move_iterator(left.end())};
    }

    /// Items waiting now.
    [[nodiscard]] std::size_t size() const { return end_->size(); }

  private:
    friend struct detail::AsyncAccess;
    friend struct detail::SelectAccess;
    using State = detail::ChannelState<T>;
    using Pop = typename State::Pop;

    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();

    explicit Receiver(std::shared_ptr<State> state) : end_(std::move(state)) {}

    detail::UniqueEnd<State, &State::drop_receiver> end_;
};

/// A channel that holds at most `capacity` items (at least 1).
template <typename T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    assert(capacity > 0 && "a bounded channel needs room for one item");
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

/// A first-in-first-out channel without a bound: sends never wait, so a
/// sender that must not be held up (an input hook) can always hand over.
template <typename T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(detail::ChannelState<T>::kUnbounded);
    return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace channels
