#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace driver_ipc::fake {

/// Runs `io` until `done()` holds or `limit` passes; false on the time-out,
/// so a hang shows as a failure.
inline bool run_until(asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        if (io.stopped()) {
            io.restart();
        }
        io.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// Runs `task` on `io` (as the worker's thread would) and gives its result;
/// throws when it has not finished within `limit`. Other tasks on `io`, such
/// as a pipe reader, run meanwhile.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result.emplace(co_await std::move(task));
            }
        },
        [&](std::exception_ptr e) {
            failure = e;
            finished = true;
        });
    if (!run_until(
            io, [&] { return finished; }, limit)) {
        throw std::runtime_error("the task did not finish within " + std::to_string(limit.count()) +
                                 " ms");
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

}  // namespace driver_ipc::fake
