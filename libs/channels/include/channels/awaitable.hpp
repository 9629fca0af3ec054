#pragma once

#include <cassert>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include "channels/channel.hpp"
#include "channels/reply.hpp"
#include "channels/stop_signal.hpp"

// Sending and receiving by co_await, on the same channels as the blocking
// forms: a coroutine that waits holds no thread, and it is resumed on its
// own executor whichever thread made the change it waited for. The ends
// must outlive the wait.

namespace channels {
namespace detail {

struct AsyncAccess {
    template <typename T>
    static ChannelState<T>& state(Sender<T>& sender) {
        return *sender.state_;
    }
    template <typename T>
    static ChannelState<T>& state(Receiver<T>& receiver) {
        return *receiver.end_.operator->();
    }
    template <typename T>
    static ReplyState<T>* state(ReplyReceiver<T>& receiver) {
        return receiver.end_.operator->();
    }
    static const StopState& state(const StopReceiver& receiver) { return *receiver.state_; }
};

/// A wake that resumes `handler` on its own executor, called on whatever
/// thread; the executor counts the wait as work until then, so its
/// io_context keeps running for it.
template <typename... Args, typename Handler>
auto resume_on_own_executor(Handler handler) {
    auto work = asio::prefer(asio::get_associated_executor(handler),
                             asio::execution::outstanding_work.tracked);
    return [handler = std::move(handler), work = std::move(work)](Args... args) mutable {
        asio::post(work, [handler = std::move(handler), args...]() mutable {
            std::move(handler)(args...);
        });
    };
}

}  // namespace detail

/// As Sender::send, waiting for room without holding a thread: fails when
/// the receiver is gone or closed, also while waiting, and hands the value
/// back.
template <typename T>
asio::awaitable<tl::expected<void, SendError<T>>> async_send(Sender<T>& sender, T value) {
    auto& state = detail::AsyncAccess::state(sender);
    const bool queued = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [&state, &value](auto handler) {
            state.push_or_wait(value, detail::resume_on_own_executor<bool>(std::move(handler)));
        },
        asio::use_awaitable);
    if (!queued) {
        co_return tl::make_unexpected(SendError<T>{std::move(value)});
    }
    co_return tl::expected<void, SendError<T>>{};
}

/// As Receiver::recv, waiting without holding a thread.
template <typename T>
asio::awaitable<tl::expected<T, RecvError>> async_recv(Receiver<T>& receiver) {
    auto& state = detail::AsyncAccess::state(receiver);
    while (true) {
        auto item = receiver.try_recv();
        if (item) {
            co_return std::move(*item);
        }
        if (item.error() == TryRecvError::Disconnected) {
            co_return tl::make_unexpected(RecvError::Disconnected);
        }
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [&state](auto handler) {
                state.when_ready(detail::resume_on_own_executor<>(std::move(handler)));
            },
            asio::use_awaitable);
    }
}

/// As ReplyReceiver::recv, waiting without holding a thread.
template <typename T>
asio::awaitable<tl::expected<T, ReplyError>> async_recv(ReplyReceiver<T>& receiver) {
    auto* state = detail::AsyncAccess::state(receiver);
    assert(state != nullptr && "a one-shot reply is received once");
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [state](auto handler) {
            state->when_done(detail::resume_on_own_executor<>(std::move(handler)));
        },
        asio::use_awaitable);
    co_return receiver.recv();  // the value or its absence is there: no wait
}

/// Waits for the stop, ordered by StopSender::stop or by the sender's drop,
/// without holding a thread; completes at once when it has come. The
/// completion runs on the token's executor (a coroutine's own, with the
/// default token).
template <typename Token = asio::use_awaitable_t<>>
auto async_wait(const StopReceiver& receiver, Token&& token = {}) {
    return asio::async_initiate<Token, void()>(
        [&state = detail::AsyncAccess::state(receiver)](auto handler) {
            state.when_stopped(detail::resume_on_own_executor<>(std::move(handler)));
        },
        token);
}

}  // namespace channels
