/*
 * Checks the worker thread's life and its command queue: one start for several callers, the order
 * of commands, a full queue, an abandoned reply, a missing runtime and a thread that cannot start.
 * The tests go through TestWorker's slot, except two that build the channel themselves and run
 * virtual_display_worker directly. Those two must drop their last sender before joining, because
 * the worker goes on waiting for commands while a sender exists.
 */
#include "virtual_display/virtual_display_worker.hpp"

#include <cstdint>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "channels/awaitable.hpp"
#include "test_worker.hpp"

namespace virtual_display {
namespace {

using namespace test;
namespace command = virtual_display_command;

using VirtualDisplayWorkerTest = VirtualDisplayTest;

TEST_F(VirtualDisplayWorkerTest, TwoFirstCallsAtOnceStartOneWorkerAndShareItsClient) {
    // The 50 ms delay sits inside the thread start, so the second caller asks while the first
    // start is still running.
    TestWorker worker(endpoint(), {}, WorkerSeams{}.make_runtime, 50ms);
    std::latch together(2);
    std::shared_ptr<VirtualDisplayClient> first;
    std::shared_ptr<VirtualDisplayClient> second;
    std::thread a([&] {
        together.arrive_and_wait();
        first = worker.client();
    });
    std::thread b([&] {
        together.arrive_and_wait();
        second = worker.client();
    });
    a.join();
    b.join();
    EXPECT_EQ(worker.starts(), 1);
    // Two null pointers would also compare equal below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

// The driver lists no monitors, so the add takes 2; the list request, queued without waiting for
// the add's reply, already sees it.
TEST_F(VirtualDisplayWorkerTest, AListQueuedAfterAnAddThroughAnotherReferenceSeesTheNewId) {
    auto fake = driver({answering({})});
    TestWorker worker(endpoint());
    const auto adding = worker.client();
    const auto listing = worker.client();
    // One thread runs both: the add is queued before the list starts.
    std::optional<std::uint32_t> added;
    std::vector<std::uint32_t> listed;
    int finished = 0;
    // The handlers run on the thread that runs io_, here the test's own, so the captured locals
    // need no lock.
    asio::co_spawn(io_, adding->add_virtual_display({.width = 1, .height = 1, .name = "a"}),
                   [&](std::exception_ptr, std::optional<std::uint32_t> id) {
                       added = id;
                       ++finished;
                   });
    asio::co_spawn(io_, listing->get_virtual_display_ids(),
                   [&](std::exception_ptr, std::vector<std::uint32_t> ids) {
                       listed = std::move(ids);
                       ++finished;
                   });
    ASSERT_TRUE(eventually([&] { return finished == 2; }));
    EXPECT_EQ(added, 2U);
    EXPECT_EQ(listed, std::vector<std::uint32_t>{2});
}

// The held driver keeps the first command in the worker's hands while 100 more fill the queue, so
// the next try_send fails with Full. Once the driver is released, the worker takes commands from
// the queue and frees the place the waiting sender needs.
TEST_F(VirtualDisplayWorkerTest, WithOneCommandInHandAndAHundredQueuedTheNextSenderWaits) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::hold(),
                         DriverStep::send(state_with_ids({2}))}});
    auto [commands, received] =
        channels::bounded_channel<VirtualDisplayCommand>(VirtualDisplayClient::kCommandCapacity);
    std::thread worker([received = std::move(received), endpoint = endpoint()]() mutable {
        virtual_display_worker(std::move(received), std::move(endpoint), WorkerSeams{}.make_runtime);
    });
    std::vector<channels::ReplyReceiver<std::vector<std::uint32_t>>> answers;
    const auto list_command = [&answers] {
        auto [reply, answer] = channels::reply_channel<std::vector<std::uint32_t>>();
        answers.push_back(std::move(answer));
        return VirtualDisplayCommand{command::ListIds{std::move(reply)}};
    };
    ASSERT_TRUE(commands.try_send(list_command()));
    // The worker has taken it once the driver is asked for its state.
    ASSERT_TRUE(eventually([&] { return fake->frames(0).size() == 1; }));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(commands.try_send(list_command())) << i;
    }
    EXPECT_EQ(commands.try_send(list_command()).error(), channels::TrySendError::Full);
    // The refused command never reached the worker, so its receiver goes; the loop at the end
    // would find no answer in it.
    answers.pop_back();

    asio::io_context senders;
    // list_command() runs here on the test thread, before the coroutine starts, so the sending
    // thread never touches answers.
    auto waiting = asio::co_spawn(senders, channels::async_send(commands, list_command()),
                                  asio::use_future);
    std::thread sending([&] { senders.run(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    fake->release();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    sending.join();
    // One command in hand, 100 queued and one that waited for room.
    ASSERT_EQ(answers.size(), 102U);
    for (auto& answer : answers) {
        EXPECT_EQ(answer.recv_for(10s).value(), std::vector<std::uint32_t>{2});
    }
    { auto last = std::move(commands); }
    // The block above dropped the last sender, which lets the worker finish; with a sender left,
    // this join would not return.
    worker.join();
}

// The removal takes effect even though its receiver is destroyed: the driver gets the State
// request and then a Notify with monitor 2 alone, and the worker serves the next command.
TEST_F(VirtualDisplayWorkerTest, ACallerThatStopsWaitingLosesOnlyTheReply) {
    auto fake = driver({answering({2, 3})});
    auto [commands, received] =
        channels::bounded_channel<VirtualDisplayCommand>(VirtualDisplayClient::kCommandCapacity);
    std::thread worker([received = std::move(received), endpoint = endpoint()]() mutable {
        virtual_display_worker(std::move(received), std::move(endpoint), WorkerSeams{}.make_runtime);
    });
    {
        auto [reply, answer] = channels::reply_channel<Done>();
        ASSERT_TRUE(commands.try_send(command::Remove{3, std::move(reply)}));
    }  // the caller stops waiting
    ASSERT_TRUE(eventually([&] { return fake->frames(0).size() == 2; }));
    EXPECT_EQ(fake->frames(0)[1], "{\"Notify\":[" + monitor_json(2, "Driver 2") + "]}");
    EXPECT_TRUE(run(VirtualDisplayClient(commands).check_driver_installed()));  // it went on
    EXPECT_EQ(lines_.out(), (std::vector<std::string>{kConnecting, kConnected, kAlreadyConnected}));
    EXPECT_TRUE(lines_.err().empty());
    { auto last = std::move(commands); }
    worker.join();
}

// The thread itself starts, so a client is handed out, but the runtime factory throws and the
// worker ends. Each command then yields its empty value, and the failure is printed once, not per
// command.
TEST_F(VirtualDisplayWorkerTest, AWorkerWithoutARuntimeAnswersNothingAndReachesNoDriver) {
    auto fake = driver({answering({2})});
    TestWorker worker(endpoint(), {}, []() -> std::unique_ptr<asio::io_context> {
        throw std::system_error(std::make_error_code(std::errc::too_many_files_open));
    });
    const auto client = worker.client();
    EXPECT_EQ(run(client->add_virtual_display({.width = 1, .height = 1, .name = "a"})),
              std::nullopt);
    EXPECT_FALSE(run(client->check_driver_installed()));
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{});
    run(client->remove_virtual_display(2));
    run(client->remove_all_virtual_displays());
    EXPECT_EQ(fake->connections(), 0U);
    EXPECT_TRUE(lines_.out().empty());
    ASSERT_EQ(lines_.err().size(), 1U);
    EXPECT_TRUE(lines_.err()[0].starts_with("virtual display worker ended: ")) << lines_.err()[0];
}

// The slot keeps the outcome of the failed start: the second call gets the same text and the start
// count stays at 1.
TEST_F(VirtualDisplayWorkerTest, AThreadThatCannotStartFailsEveryLaterCallWithoutATry) {
    TestWorker worker(endpoint(), std::make_error_code(std::errc::resource_unavailable_try_again));
    for (int i = 0; i < 2; ++i) {
        const auto client = worker.instance();
        ASSERT_FALSE(client.has_value());
        EXPECT_EQ(client.error(),
                  "Failed to spawn thread: Resource temporarily unavailable (os error 11)");
    }
    EXPECT_EQ(worker.starts(), 1);
}

TEST_F(VirtualDisplayWorkerTest, ANewReferenceAfterAllWereReleasedUsesTheSameWorkerAndDriver) {
    auto fake = driver({answering({4})});
    TestWorker worker(endpoint());
    auto first = worker.client();
    EXPECT_TRUE(run(first->check_driver_installed()));
    // The slot holds its own reference, so the client survives first.reset(). An equal address
    // alone could be a reused one; the start and connection counts rule that out.
    VirtualDisplayClient* const same = first.get();
    first.reset();
    const auto second = worker.client();
    EXPECT_EQ(second.get(), same);
    EXPECT_EQ(run(second->get_virtual_display_ids()), std::vector<std::uint32_t>{4});
    EXPECT_EQ(worker.starts(), 1);
    EXPECT_EQ(fake->connections(), 1U);
}

}  // namespace
}  // namespace virtual_display
