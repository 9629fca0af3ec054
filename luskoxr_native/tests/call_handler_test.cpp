/*
 * Runs jobs on the handler's worker pool and coroutines on its runtime threads, and follows what
 * they throw to the failure hooks and the error output. The tests join the handler before they
 * look at results, since the work refers to their local variables and reports from other threads.
 */
#include "api/runtime/call_handler.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/runtime/call_failure.hpp"
#include "api/runtime/internal_failure.hpp"
#include "common_skf/captured_lines.hpp"
#include "common_skf/fatal_error.hpp"

namespace luskoxr_native {
namespace {

using namespace std::chrono_literals;

TEST(CallFailure, MessagesOfWhatACallMayThrow) {
    // Throws and catches for real, because failure_message takes the exception as a
    // std::exception_ptr.
    const auto message_of = [](auto&& thrower) {
        try {
            thrower();
        } catch (...) {
            return failure_message(std::current_exception());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(message_of([] { throw InternalFailure("no SocketService handle ids are left"); }),
              "no SocketService handle ids are left");
    EXPECT_EQ(message_of([] { throw common_skf::FatalError("failed to initialize persistent data"); }),
              "failed to initialize persistent data");
    EXPECT_EQ(message_of([] { throw std::bad_alloc(); }), "std::bad_alloc");
    // An int is no std::exception and has no text to show, so a fixed message stands for it.
    EXPECT_EQ(message_of([] { throw 7; }), "unknown internal failure");
}

// Collects the failures reported from its making on; never destroyed, since
// the chain keeps its hook.
class ReportedFailures {
  public:
    ReportedFailures() {
        // The hook captures this object and cannot be taken back, which is why the tests create it
        // with new and keep it for good.
        add_failure_hook([this](std::string_view name, std::string_view message) {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::string(name) + ": " + std::string(message));
        });
    }
    std::vector<std::string> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST(CallHandler, JobsRunOnThePoolAndAThrowingJobIsReportedAlone) {
    auto* reported = new ReportedFailures;
    common_skf::CapturedLines lines;
    std::atomic<int> ran = 0;
    std::atomic<bool> on_caller = false;
    const auto caller = std::this_thread::get_id();
    {
        CallHandler handler({.workers = 3, .runtime = 2});
        for (int i = 0; i < 100; ++i) {
            handler.submit("fps_default", [&] {
                on_caller = on_caller || std::this_thread::get_id() == caller;
                ++ran;
            });
        }
        // Submitted after the hundred others. Its exception must neither end the process nor cost
        // one of their runs.
        handler.submit("init_app", [] { throw InternalFailure("boom"); });
        handler.join();
    }
    EXPECT_EQ(ran, 100);
    EXPECT_FALSE(on_caller);
    EXPECT_EQ(reported->reports(), std::vector<std::string>{"init_app: boom"});
    // The hook gets the name and the message apart, while the error output has them in one line.
    EXPECT_EQ(lines.err(), std::vector<std::string>{"internal failure in init_app: boom"});
}

TEST(CallHandler, TasksRunOnTheRuntimeAndAThrowingTaskIsReported) {
    auto* reported = new ReportedFailures;
    common_skf::CapturedLines lines;
    std::promise<std::thread::id> task_thread;
    {
        CallHandler handler({.workers = 1, .runtime = 2});
        // A coroutine keeps its parameters, not a lambda's captures.
        handler.spawn("SocketService_send_event",
                      [](std::promise<std::thread::id>* ran_on) -> asio::awaitable<void> {
                          ran_on->set_value(std::this_thread::get_id());
                          co_return;
                      }(&task_thread));
        handler.spawn("VirtualDisplay_add_virtual_display", []() -> asio::awaitable<void> {
            throw std::runtime_error("worker gone");
            // Not reached, but it makes the lambda a coroutine. Without it the exception would be
            // thrown right here on the test's thread, before spawn got a task.
            co_return;
        }());
        auto future = task_thread.get_future();
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
        EXPECT_NE(future.get(), std::this_thread::get_id());
        handler.join();
    }
    EXPECT_EQ(reported->reports(),
              std::vector<std::string>{"VirtualDisplay_add_virtual_display: worker gone"});
}

TEST(CallHandler, DefaultThreadsFollowTheProcessors) {
    const auto threads = CallHandler::default_threads();
    EXPECT_GE(threads.workers, 1U);
    EXPECT_GE(threads.runtime, 2U);
    // hardware_concurrency may return 0 when the number is not known, and a pool without workers
    // would run nothing.
    EXPECT_EQ(threads.workers, std::max(1U, std::thread::hardware_concurrency()));
}

TEST(CallHandler, TheLibrarysHandlerIsMadeOnceUnderConcurrentFirstUse) {
    std::vector<CallHandler*> seen(8);
    {
        // The threads join at the end of this block, so every slot is written before it is read.
        // The vector has its full size beforehand, which keeps the references to its slots valid.
        std::vector<std::jthread> callers;
        for (auto& slot : seen) {
            callers.emplace_back([&slot] { slot = &CallHandler::instance(); });
        }
    }
    for (auto* handler : seen) {
        EXPECT_EQ(handler, seen.front());
    }
}

}  // namespace
}  // namespace luskoxr_native
