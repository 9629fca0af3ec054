#pragma once

#include <chrono>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace driver_ipc {

/// Wakes the coroutines that wait on it. For one single-threaded io_context:
/// nothing here is locked. A waiter checks its condition before it waits and
/// again after, so a notification can never fall between the two.
class AsyncSignal {
  public:
    using Clock = std::chrono::steady_clock;

    AsyncSignal() = default;
    AsyncSignal(const AsyncSignal&) = delete;
    AsyncSignal& operator=(const AsyncSignal&) = delete;

    /// True when notified, false when `deadline` passed first.
    asio::awaitable<bool> wait_until(Clock::time_point deadline = Clock::time_point::max());

    void notify_all();

  private:
    // Each waiter's own timer, set to its deadline; a notification cancels it.
    std::vector<asio::steady_timer*> waiters_;
};

}  // namespace driver_ipc
