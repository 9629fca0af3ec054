/*
 * Runs awaitable sends, receives, reply waits and stop waits as coroutines on io_contexts and
 * checks their results, their order and the thread they resume on. A coroutine is spawned with
 * use_future, so its result travels to the test thread, which waits there with a limit and reads
 * it once. The test thread, or a thread it starts, works the other end of the channel with the
 * blocking calls. An end is dropped by moving it into a local whose block closes at once, and
 * channels end because the coroutines' own sender copies go when they finish.
 */
#include "channels/awaitable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace channels {
namespace {

using namespace std::chrono_literals;

// An io_context run by threads of its own until this goes.
class RunningContext {
  public:
    // All threads run the same context, so with two of them a coroutine may resume on either and
    // still count as at home.
    explicit RunningContext(int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { io.run(); });
        }
    }
    // The guard has to go before the joins: while it is held, run() does not return for lack of
    // work and the joins would wait for good. After the reset, run() still finishes the work that
    // is outstanding.
    ~RunningContext() {
        keep_running_.reset();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    RunningContext(const RunningContext&) = delete;
    RunningContext& operator=(const RunningContext&) = delete;

    // True just on a thread that is inside run() of this context, which is how a coroutine tells
    // after a co_await whether it was resumed at home.
    bool running_here() { return io.get_executor().running_in_this_thread(); }

    asio::io_context io;

  private:
    // Declared after io, which it refers to, and before the threads. Without it a run() that
    // starts before the first co_spawn would find no work and return, leaving later coroutines
    // unrun.
    asio::executor_work_guard<asio::io_context::executor_type> keep_running_{
        asio::make_work_guard(io)};
    std::vector<std::thread> threads_;
};

// Waits without taking the result, so get() can still follow. The long default is for results that
// must come; tests pass a few milliseconds to show that something is still waiting.
template <typename T>
bool ready(std::future<T>& result, std::chrono::milliseconds within = 10s) {
    return result.wait_for(within) == std::future_status::ready;
}

struct Sent {
    int from;
    int number;
};

// Sends `count` numbers; true when every send succeeded and each one
// resumed the sender on its own runtime.
asio::awaitable<bool> send_numbers(Sender<Sent> tx, int from, int count,
                                   RunningContext& home) {
    // Once false it stays false, but the loop goes on, so a failed send does not cut the count
    // short. The by-value tx lives in the coroutine's frame and counts as a sender until the
    // coroutine is done.
    bool fine = true;
    for (int i = 0; i < count; ++i) {
        const auto sent = co_await async_send(tx, Sent{from, i});
        fine = fine && sent.has_value() && home.running_here();
    }
    co_return fine;
}

// Receives until the channel ends; the numbers by sender, in arrival order.
asio::awaitable<std::map<int, std::vector<int>>> receive_all(Receiver<Sent>& rx,
                                                             RunningContext& home,
                                                             std::atomic<bool>& elsewhere) {
    std::map<int, std::vector<int>> received;
    while (true) {
        auto item = co_await async_recv(rx);
        // Noted before the end is tested, so the resumption that reports the end of the channel is
        // checked too. The read and the write are two steps on the atomic, which is enough with
        // one coroutine writing it.
        elsewhere = elsewhere || !home.running_here();
        if (!item) {
            // The end of the channel is the sole way out, so this finishes after the last sender
            // is gone and the buffered items are taken.
            co_return received;
        }
        received[item->from].push_back(item->number);
    }
}

// Four senders push 200 numbers each, 800 in all, through room for three, so sends and receives
// have to wait for each other across the two contexts.
TEST(AwaitableChannel, ItemsCrossFromARuntimeToAnotherInOrderAndEachSideResumesAtHome) {
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    RunningContext senders(2);  // as the library's runtime
    RunningContext worker(1);   // as the worker's own
    auto [tx, rx] = bounded_channel<Sent>(3);
    std::atomic<bool> resumed_elsewhere = false;
    // The receiver is handed over by reference, so rx stays in the test and must live until the
    // coroutine has finished.
    auto received = asio::co_spawn(worker.io, receive_all(rx, worker, resumed_elsewhere),
                                   asio::use_future);
    std::vector<std::future<bool>> sends;
    for (int from = 0; from < kSenders; ++from) {
        // Each coroutine gets its own copy of tx, so the channel stays open for as long as one of
        // them is still sending.
        sends.push_back(asio::co_spawn(senders.io, send_numbers(tx, from, kEach, senders),
                                       asio::use_future));
    }
    { auto last = std::move(tx); }
    // The test's own sender was dropped just above. Had it been kept, the channel would stay open
    // after the four coroutines finish, and receive_all would wait on.
    for (auto& send : sends) {
        ASSERT_TRUE(ready(send));
        EXPECT_TRUE(send.get());
    }
    ASSERT_TRUE(ready(received));
    const auto by_sender = received.get();
    ASSERT_EQ(by_sender.size(), std::size_t{kSenders});
    // Each sender's numbers must be 0 to 199 in order. How the senders interleave is left open,
    // which is why the numbers are grouped by sender.
    std::vector<int> in_order(kEach);
    for (int i = 0; i < kEach; ++i) {
        in_order[static_cast<std::size_t>(i)] = i;
    }
    for (const auto& [from, numbers] : by_sender) {
        EXPECT_EQ(numbers, in_order) << "sender " << from;
    }
    EXPECT_FALSE(resumed_elsewhere);
}

TEST(AwaitableChannel, ASenderWaitsWhileTheChannelIsFullUntilAnItemIsTaken) {
    RunningContext senders(1);
    auto [tx, rx] = bounded_channel<int>(2);
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    // With one thread the coroutines start in the order they are spawned, so 3 is waiting before
    // 4. The channel holds 1 and 2 and has no room for either.
    auto third = asio::co_spawn(senders.io, async_send(tx, 3), asio::use_future);
    auto fourth = asio::co_spawn(senders.io, async_send(tx, 4), asio::use_future);
    EXPECT_FALSE(ready(third, 50ms)) << "a send into a full channel must wait";
    EXPECT_EQ(tx.try_send(9).error(), TrySendError::Full) << "no one overtakes a waiting sender";
    EXPECT_EQ(rx.recv().value(), 1);  // a blocking receive makes room as well
    ASSERT_TRUE(ready(third));
    EXPECT_TRUE(third.get());
    // Taking 1 made one place, which went to 3. The channel now holds 2 and 3 and is full again,
    // so 4 has to wait until 2 is taken.
    EXPECT_FALSE(ready(fourth, 20ms));
    EXPECT_EQ(rx.recv().value(), 2);
    ASSERT_TRUE(ready(fourth));
    EXPECT_TRUE(fourth.get());
    EXPECT_EQ(rx.recv().value(), 3);
    EXPECT_EQ(rx.recv().value(), 4);
    // The refused 9 left nothing behind: after 1, 2, 3 and 4 the channel is empty, and it is still
    // open because tx lives.
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
}

TEST(AwaitableChannel, ADroppedReceiverFailsWaitingAndLaterSendsWithTheirValues) {
    RunningContext senders(2);
    auto [tx, rx] = bounded_channel<std::unique_ptr<int>>(1);
    // Fills the only place, so neither of the two sends below can complete before the receiver
    // goes.
    ASSERT_TRUE(tx.send(std::make_unique<int>(1)));
    std::vector<std::future<tl::expected<void, SendError<std::unique_ptr<int>>>>> waiting;
    for (int i = 2; i <= 3; ++i) {
        waiting.push_back(
            asio::co_spawn(senders.io, async_send(tx, std::make_unique<int>(i)), asio::use_future));
    }
    std::this_thread::sleep_for(20ms);  // let them wait; the result holds either way
    { auto dropped = std::move(rx); }
    for (int i = 2; i <= 3; ++i) {
        // The sends of 2 and 3 sit at indices 0 and 1.
        auto& send = waiting[static_cast<std::size_t>(i - 2)];
        ASSERT_TRUE(ready(send));
        auto failed = send.get();
        ASSERT_FALSE(failed);
        // The pointer is move-only, so reading the number here shows that the failed send gave its
        // value back through the error.
        EXPECT_EQ(*failed.error().value, i);
    }
    // Started when the receiver is already gone, so this covers the refusal at the start of a
    // send, while the two above cover sends that were meant to be waiting.
    auto later = asio::co_spawn(senders.io, async_send(tx, std::make_unique<int>(4)),
                                asio::use_future);
    ASSERT_TRUE(ready(later));
    auto refused = later.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(*refused.error().value, 4);
}

TEST(AwaitableChannel, AWaitingReceiverKeepsItsRuntimeRunningAndGetsWhatCameBeforeTheEnd) {
    // No work guard: only the receive that waits keeps run() going.
    asio::io_context worker;
    auto [tx, rx] = bounded_channel<int>(4);
    // The lambda takes the receiver as a parameter instead of capturing it. The closure is a
    // temporary that is gone before the coroutine runs, so a capture would dangle, while the
    // reference parameter is kept in the frame.
    auto received = asio::co_spawn(
        worker,
        [](Receiver<int>& commands) -> asio::awaitable<std::vector<int>> {
            std::vector<int> got;
            while (auto item = co_await async_recv(commands)) {
                got.push_back(*item);
            }
            co_return got;
        }(rx),
        asio::use_future);
    std::thread runner([&] { worker.run(); });
    std::this_thread::sleep_for(20ms);  // let the receive wait; the result holds either way
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx.send(2));
    { auto last = std::move(tx); }
    // If the waiting receive did not count as work, run() could have returned during the sleep,
    // and nothing would be left to resume the coroutine and fill this future.
    ASSERT_TRUE(ready(received));
    EXPECT_EQ(received.get(), (std::vector{1, 2}));
    // With the coroutine done the context has no work left, so run() returns by itself and the
    // join ends.
    runner.join();
}

TEST(AwaitableReply, TheWaitEndsWithTheValueOrWithNoValue) {
    RunningContext waiter(1);
    const struct {
        const char* what;
        bool before_the_wait;
        std::optional<int> value;
    } cases[] = {
        {"a value from another thread", false, 5},
        {"a value sent before the wait", true, 6},
        {"a sender gone without a value", false, std::nullopt},
        {"a sender gone before the wait", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh channel for each case, since a reply is answered once and received once.
        auto channel = reply_channel<int>();
        auto& answer = channel.second;
        const auto answer_it = [&reply = channel.first, &c] {
            if (c.value) {
                EXPECT_TRUE(reply.send(*c.value));
            } else {
                // The moved-to local ends with this block, which drops the sender without an
                // answer.
                auto gone = std::move(reply);
            }
        };
        if (c.before_the_wait) {
            answer_it();
        }
        auto got = asio::co_spawn(
            waiter.io,
            [](ReplyReceiver<int>& receiver, RunningContext& home)
                -> asio::awaitable<std::optional<tl::expected<int, ReplyError>>> {
                auto value = co_await async_recv(receiver);
                if (!home.running_here()) {
                    // The outer optional is empty when the coroutine was resumed off its context;
                    // the inner expected tells a value from NoValue. The two failures thus stay
                    // apart in one result.
                    co_return std::nullopt;
                }
                co_return value;
            }(answer, waiter),
            asio::use_future);
        if (!c.before_the_wait) {
            EXPECT_FALSE(ready(got, 20ms));
            // Answers from a thread that is neither the waiter's nor the test's. The join in the
            // same statement keeps the references captured by answer_it valid while it runs.
            std::thread(answer_it).join();
        }
        ASSERT_TRUE(ready(got));
        const auto result = got.get();
        ASSERT_TRUE(result.has_value()) << "resumed off its runtime";
        if (c.value) {
            EXPECT_EQ(result->value(), *c.value);
        } else {
            EXPECT_EQ(result->error(), ReplyError::NoValue);
        }
    }
}

}  // namespace
}  // namespace channels

namespace channels {
namespace {

TEST(AwaitableStop, WaitsHoldNoThreadAndWakeOnAStopOrTheSendersDrop) {
    const struct {
        const char* what;
        bool by_drop;
        bool before_the_wait;
    } cases[] = {
        {"stop() from another thread", false, false},
        {"the sender dropped on another thread", true, false},
        {"stopped before the wait", false, true},
        {"dropped before the wait", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [tx, rx] = stop_signal();
        // Held in an optional so that a case can drop the sender with reset() at a chosen moment;
        // tx itself is moved from and orders nothing.
        std::optional<StopSender> sender(std::move(tx));
        const auto order = [&] { c.by_drop ? sender.reset() : sender->stop(); };
        if (c.before_the_wait) {
            order();
        }
        // Three waits at once on one thread, and a task that finishes while
        // they wait: none holds the thread.
        RunningContext one(1);
        std::vector<std::future<bool>> woken;
        for (int i = 0; i < 3; ++i) {
            woken.push_back(asio::co_spawn(
                one.io,
                [](StopReceiver stopped, RunningContext& home) -> asio::awaitable<bool> {
                    co_await async_wait(stopped);
                    // Checks the signal itself after the wake, so a wait that returned too early
                    // gives false. The receiver is a by-value parameter, and each coroutine waits
                    // on its own copy.
                    co_return stopped.stopped() && home.running_here();
                }(rx, one),
                asio::use_future));
        }
        auto other = asio::co_spawn(
            one.io, []() -> asio::awaitable<int> { co_return 7; }(), asio::use_future);
        // This task was queued behind the three waits on the single thread. If one of them blocked
        // that thread, 7 could not arrive before the stop.
        ASSERT_TRUE(ready(other));
        EXPECT_EQ(other.get(), 7);
        if (!c.before_the_wait) {
            EXPECT_FALSE(ready(woken.front(), 20ms));
            std::thread(order).join();
        }
        for (auto& wait : woken) {
            ASSERT_TRUE(ready(wait));
            EXPECT_TRUE(wait.get()) << "woken before the stop or off its runtime";
        }
    }
}

}  // namespace
}  // namespace channels
