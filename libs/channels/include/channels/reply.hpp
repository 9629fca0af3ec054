#pragma once

#include <cassert>
#include <chrono>
#include <memory>
#include <utility>

#include <tl/expected.hpp>

#include "channels/detail/reply_state.hpp"
#include "channels/detail/unique_end.hpp"
#include "channels/fwd.hpp"

namespace channels {

/// The sender went away without a value.
enum class ReplyError { NoValue };
enum class ReplyTimeoutError { Timeout, NoValue };

template <typename T>
class ReplyReceiver;

/// The answering end of a one-shot reply: gives at most one value. Dropping
/// it unanswered ends the receiver's wait with NoValue.
template <typename T>
class ReplySender {
  public:
    /// Delivers the value; only once. False when the receiver is gone, in
    /// which case the value is dropped.
    bool send(T value) {
        assert(end_ && "a one-shot reply is sent once");
        const bool delivered = end_->set(std::move(value));
        end_.leave();
        return delivered;
    }

  private:
    using State = detail::ReplyState<T>;

    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();

    explicit ReplySender(std::shared_ptr<State> state) : end_(std::move(state)) {}

    detail::UniqueEnd<State, &State::drop_sender> end_;
};

/// The waiting end of a one-shot reply; the value is taken once.
template <typename T>
class ReplyReceiver {
  public:
    /// Waits until the value comes or the sender is gone without one.
    [[nodiscard]] tl::expected<T, ReplyError> recv() {
        assert(end_ && "a one-shot reply is received once");
        auto result = end_->take();
        end_.leave();
        return std::move(result).map_error([](Wait) { return ReplyError::NoValue; });
    }

    /// As recv, waiting at most `timeout`; after a time-out it may wait again.
    [[nodiscard]] tl::expected<T, ReplyTimeoutError> recv_for(
        std::chrono::steady_clock::duration timeout) {
        assert(end_ && "a one-shot reply is received once");
        auto result = end_->take_for(timeout);
        if (result || result.error() == Wait::NoValue) {
            end_.leave();
        }
        return std::move(result).map_error([](Wait why) {
            return why == Wait::Timeout ? ReplyTimeoutError::Timeout : ReplyTimeoutError::NoValue;
        });
    }

  private:
    friend struct detail::AsyncAccess;
    using State = detail::ReplyState<T>;
    using Wait = typename State::Wait;

    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();

    explicit ReplyReceiver(std::shared_ptr<State> state) : end_(std::move(state)) {}

    detail::UniqueEnd<State, &State::drop_receiver> end_;
};

/// A channel for a single answer, such as the reply to one command.
template <typename T>
[[nodiscard]] std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
    auto state = std::make_shared<detail::ReplyState<T>>();
    return {ReplySender<T>(state), ReplyReceiver<T>(std::move(state))};
}

}  // namespace channels
