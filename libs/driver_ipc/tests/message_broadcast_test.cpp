/*
 * Checks the sending and receiving ends of `MessageBroadcast`: bounded buffering, loss reports,
 * closing, and waiting with a deadline. `try_receive` returns at once, with `std::nullopt` when
 * nothing is there, while `receive_until` is run on an `io_context`. Besides items, a `Reception`
 * can carry `ItemsLost` or `BroadcastClosed`.
 */
#include "driver_ipc/message_broadcast.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "driver_ipc/fake/io_runner.hpp"

namespace driver_ipc {
namespace {

BroadcastItem changed(std::uint32_t id) {
    return EventCommand{event_command::Changed{{Monitor{id, std::nullopt, true, {}}}}};
}

std::optional<Reception> item(std::uint32_t id) {
    return Reception(changed(id));
}

TEST(MessageBroadcast, AReceiverBehindIsToldOfTheLossThenGetsTheOldestHeld) {
    // Room for 3 items and 5 sends: ids 0 and 1 are pushed out, so the receiver first learns of 2
    // losses and then reads 2, 3 and 4.
    auto [sender, receiver] = MessageBroadcast::create(3);
    for (std::uint32_t id = 0; id < 5; ++id) {
        EXPECT_TRUE(sender.send(changed(id)));
    }
    EXPECT_EQ(receiver.try_receive(), Reception(ItemsLost{2}));
    EXPECT_EQ(receiver.try_receive(), item(2));
    EXPECT_EQ(receiver.try_receive(), item(3));
    EXPECT_EQ(receiver.try_receive(), item(4));
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(MessageBroadcast, ClosedOnlyAfterTheLastItemIsTaken) {
    auto [sender, receiver] = MessageBroadcast::create();
    {
        // Moving into a local destroys the sender at the end of the block while its item is still
        // unread.
        auto gone = std::move(sender);
        EXPECT_TRUE(gone.send(changed(1)));
    }
    EXPECT_EQ(receiver.try_receive(), item(1));
    EXPECT_EQ(receiver.try_receive(), Reception(BroadcastClosed{}));
}

TEST(MessageBroadcast, AnUnreadReceiverNeverHoldsTheSenderUp) {
    auto [sender, unread] = MessageBroadcast::create();
    for (std::uint32_t id = 0; id < 1000; ++id) {
        ASSERT_TRUE(sender.send(changed(id)));
    }
    // A new subscription starts at the present, so it sees none of the 1000 earlier items, not
    // even those the unread receiver could still get.
    auto later = unread.subscribe();
    EXPECT_EQ(later.try_receive(), std::nullopt);
    EXPECT_TRUE(sender.send(changed(1000)));
    EXPECT_EQ(later.try_receive(), item(1000));
}

TEST(MessageBroadcast, ASendFindingNoReceiverFails) {
    auto [sender, receiver] = MessageBroadcast::create();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(changed(1)));
}

TEST(MessageBroadcast, AWaitingReceiverWakesOnASendOrGivesUpAtItsDeadline) {
    asio::io_context io;
    auto [sender, receiver] = MessageBroadcast::create();
    asio::steady_timer later(io, std::chrono::milliseconds(20));
    // The init-capture is needed because C++17 lambdas cannot capture a structured binding by
    // name. The send happens inside `io`, while the receiver is already waiting.
    later.async_wait([&sender = sender](const asio::error_code&) { sender.send(changed(9)); });
    EXPECT_EQ(fake::run(io, receiver.receive_until()), item(9));

    // Nothing is left to send, so the wait ends by its deadline alone.
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(fake::run(io, receiver.receive_until(soon)), std::nullopt);
}

}  // namespace
}  // namespace driver_ipc
