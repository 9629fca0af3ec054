#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace luskoxr_native {

/// Where calls run: the call_worker_pool takes one job per normal call, the
/// async_call_runtime (an io_context on threads of its own) one task per
/// asynchronous call, and the services spawn their tasks there too. Jobs and
/// tasks are always queued, never run inline, so an entry never blocks on
/// them. Anything a job or task throws is reported through the failure hooks
/// and ends only that job or task.
class CallHandler {
  public:
    struct Threads {
        std::size_t workers = 1;
        std::size_t runtime = 2;
    };
    /// One worker and one runtime thread per logical processor; at least one
    /// worker and two runtime threads.
    static Threads default_threads();

    /// The library's handler: made on first use, even by several threads at
    /// once, and never destroyed, so threads still running at exit never
    /// meet a destroyed object.
    static CallHandler& instance();

    explicit CallHandler(Threads threads = default_threads());
    CallHandler(const CallHandler&) = delete;
    CallHandler& operator=(const CallHandler&) = delete;
    /// Joins.
    ~CallHandler();

    /// Queues a job on the call_worker_pool; `debug_name` names it in failure
    /// reports.
    void submit(std::string debug_name, std::function<void()> job);
    /// Spawns a task on the async_call_runtime.
    void spawn(std::string debug_name, asio::awaitable<void> task);
    /// Spawns a task on `executor`, which runs on the async_call_runtime (a
    /// strand of it, for tasks that share state).
    void spawn(std::string debug_name, const asio::any_io_executor& executor,
               asio::awaitable<void> task);

    asio::thread_pool& call_worker_pool() noexcept { return pool_; }
    asio::io_context& async_call_runtime() noexcept { return runtime_; }

    /// Lets queued jobs and tasks finish, then stops every thread. For tests;
    /// the library's own handler is never joined.
    void join();

  private:
    asio::thread_pool pool_;
    asio::io_context runtime_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
    std::vector<std::thread> runtime_threads_;
};

}  // namespace luskoxr_native
