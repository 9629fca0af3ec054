/*
 * Each wait parks on its own timer, listed in `waiters_`; a notification cancels that timer, so
 * the wait's error code tells a wake-up from a passed deadline.
 */
#include "driver_ipc/async_signal.hpp"

#include <algorithm>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace driver_ipc {

asio::awaitable<bool> AsyncSignal::wait_until(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    waiters_.push_back(&timer);
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    std::erase(waiters_, &timer);
    co_return ec == asio::error::operation_aborted;
}

void AsyncSignal::notify_all() {
    for (asio::steady_timer* timer : waiters_) {
        // Cancelling only queues the waiters' completions, so none erases itself from `waiters_`
        // during this loop.
        timer->cancel();
    }
}

}  // namespace driver_ipc
