/*
 * Exercises the lock's shared and exclusive modes, through blocking calls from threads and through
 * awaiting calls from coroutines. Holding is tied to a guard, which frees the lock when it is
 * destroyed or released by hand. The tests cover who may be inside together, the order in which
 * waiters get in, and that a waiting coroutine does not occupy its thread.
 */
#include "api/runtime/object_lock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "meeting.hpp"

namespace luskoxr_native {
namespace {

using Mode = ObjectLock::Mode;
using test_support::Meeting;
using namespace std::chrono_literals;

// Each thread keeps its guard while it waits for the other, so a lock that admitted one at a time
// would run into the meeting's time limit. The threads are declared last and so are joined before
// the lock and the meeting go away.
TEST(ObjectLock, SharedHoldersMeetInsideTheLock) {
    ObjectLock lock;
    Meeting meeting(2);
    std::vector<std::jthread> calls;
    for (int i = 0; i < 2; ++i) {
        calls.emplace_back([&] {
            const auto guard = lock.lock(Mode::Shared);
            EXPECT_TRUE(meeting.arrive_and_wait());
        });
    }
}

// Eight threads of 25 rounds make 200 acquisitions, 67 of them exclusive. The counters are atomic
// so that a broken lock shows up as a wrong count instead of a data race, and the yields give
// other threads a chance to intrude.
TEST(ObjectLock, AnExclusiveHolderIsAlone) {
    ObjectLock lock;
    std::atomic<int> readers = 0;
    std::atomic<int> writers = 0;
    std::vector<std::jthread> calls;
    for (int t = 0; t < 8; ++t) {
        calls.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                if ((t + i) % 3 == 0) {
                    const auto guard = lock.lock(Mode::Exclusive);
                    EXPECT_EQ(++writers, 1);
                    EXPECT_EQ(readers, 0);
                    std::this_thread::yield();
                    // Counted down while the guard is still held; afterwards the next holder could
                    // see a stale count.
                    --writers;
                } else {
                    const auto guard = lock.lock(Mode::Shared);
                    ++readers;
                    EXPECT_EQ(writers, 0);
                    std::this_thread::yield();
                    --readers;
                }
            }
        });
    }
}

TEST(ObjectLock, AWaitingWriterIsNotOvertakenByLaterReaders) {
    ObjectLock lock;
    asio::io_context runtime;
    std::string order;
    auto first_reader = lock.lock(Mode::Shared);
    // The coroutines reach their captures through this closure, so it has to stay alive until they
    // finish.
    const auto call = [&](Mode mode, char name) -> asio::awaitable<void> {
        const auto guard = co_await lock.async_lock(mode);
        order.push_back(name);
    };
    asio::co_spawn(runtime, call(Mode::Exclusive, 'W'), asio::detached);
    asio::co_spawn(runtime, call(Mode::Shared, 'R'), asio::detached);
    // Runs both coroutines up to their wait. R could share with the first reader, but W is queued
    // ahead of it.
    runtime.poll();
    EXPECT_EQ(order, "") << "both wait behind the first reader";

    first_reader.release();
    runtime.run();
    EXPECT_EQ(order, "WR");
}

TEST(ObjectLock, AWaitingTaskLeavesItsThreadFreeAndMayBeReleasedElsewhere) {
    ObjectLock lock;
    asio::io_context runtime;
    // Keeps run() from returning while there is no task to do.
    auto work = asio::make_work_guard(runtime);
    std::jthread runtime_thread([&] { runtime.run(); });

    auto held = lock.lock(Mode::Exclusive);
    std::promise<ObjectLock::Guard> taken;
    asio::co_spawn(
        runtime,
        [&]() -> asio::awaitable<void> {
            taken.set_value(co_await lock.async_lock(Mode::Shared));
        },
        asio::detached);
    std::promise<void> other_task_ran;
    asio::co_spawn(
        runtime, [&]() -> asio::awaitable<void> {
            other_task_ran.set_value();
            co_return;
        },
        asio::detached);
    // The runtime has a single thread, so this task can run only if the waiting one has given it
    // up.
    EXPECT_EQ(other_task_ran.get_future().wait_for(5s), std::future_status::ready);

    auto guard_future = taken.get_future();
    EXPECT_EQ(guard_future.wait_for(50ms), std::future_status::timeout);
    held.release();
    ASSERT_EQ(guard_future.wait_for(5s), std::future_status::ready);
    guard_future.get().release();  // taken on the runtime's thread, released on this one
    // Would block if the shared guard were still counted as held.
    const auto again = lock.lock(Mode::Exclusive);

    // Lets run() return. The runtime thread is joined before the work guard is destroyed, so
    // without this the join would never end.
    work.reset();
}

}  // namespace
}  // namespace luskoxr_native
