/*
 * Runs jobs on a thread pool and coroutine tasks on an io_context driven by its own threads. Both
 * paths carry the debug name along and turn an escaping exception into a failure report under that
 * name. Joining drains the pool before it lets the runtime's threads run out of work.
 */
#include "api/runtime/call_handler.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include "api/runtime/call_failure.hpp"

namespace luskoxr_native {

CallHandler::Threads CallHandler::default_threads() {
    const std::size_t processors = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown: 0 gives one worker and two
    // runtime threads, 8 gives eight of each.
    return {.workers = std::max<std::size_t>(processors, 1),
            .runtime = std::max<std::size_t>(processors, 2)};
}

CallHandler& CallHandler::instance() {
    static auto* handler = new CallHandler;
    return *handler;
}

CallHandler::CallHandler(Threads threads)
    : pool_(std::max<std::size_t>(threads.workers, 1)),
      keep_running_(asio::make_work_guard(runtime_)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads.runtime, 1); ++i) {
        runtime_threads_.emplace_back([this] { runtime_.run(); });
    }
}

CallHandler::~CallHandler() {
    join();
}

void CallHandler::submit(std::string debug_name, std::function<void()> job) {
    // post, never dispatch: dispatch may run the job inside the entry.
    asio::post(pool_, [name = std::move(debug_name), job = std::move(job)] {
        try {
            job();
        } catch (...) {
            report_failure(name, failure_message(std::current_exception()));
        }
    });
}

void CallHandler::spawn(std::string debug_name, asio::awaitable<void> task) {
    spawn(std::move(debug_name), runtime_.get_executor(), std::move(task));
}

void CallHandler::spawn(std::string debug_name, const asio::any_io_executor& executor,
                        asio::awaitable<void> task) {
    asio::co_spawn(executor, std::move(task),
                   [name = std::move(debug_name)](const std::exception_ptr& failure) {
                       if (failure) {
                           report_failure(name, failure_message(failure));
                       }
                   });
}

void CallHandler::join() {
    // The pool drains first, while the work guard still holds the runtime threads in run(), so
    // tasks spawned by the last jobs are still served.
    pool_.join();
    // Without this reset run() would not return and the joins below would wait forever.
    keep_running_.reset();
    for (auto& thread : runtime_threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

}  // namespace luskoxr_native
