/*
 * Checks the bounded channel's contract: how a receiver tells empty, timed out and disconnected
 * apart, and when a sender waits or fails. Other threads appear only where a send has to block.
 */
#include "ar_bridge/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace ar_bridge {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TryRecvTellsEmptyFromDisconnectedAndKeepsBufferedItems) {
    auto [tx, rx] = bounded_channel<int>(2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(tx.try_send(3).error(), TrySendError::Full);
    {
        // The move leaves tx without a channel end, so both remaining senders die with this block.
        Sender<int> gone = std::move(tx);
        Sender<int> copy = gone;  // every copy counts as a sender
    }
    // Items sent before the last sender went are still delivered; only then is the disconnect
    // reported.
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.recv_for(1ms).error(), RecvTimeoutError::Disconnected);
}

TEST(Channel, SendsFailOnceTheReceiverIsGoneAndHandTheValueBack) {
    auto [tx, rx] = bounded_channel<std::unique_ptr<int>>(1);
    { auto dropped = std::move(rx); }
    auto sent = tx.send(std::make_unique<int>(7));
    ASSERT_FALSE(sent);
    // A move-only value shows that the failed send returns the very object instead of destroying
    // it.
    EXPECT_EQ(*sent.error().value, 7);
    EXPECT_EQ(tx.try_send(nullptr).error(), TrySendError::Disconnected);
}

TEST(Channel, FullChannelBlocksTheSenderUntilDrained) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> second_sent = false;
    // The thread gets its own copy of the sender. The outer tx lives on, which is why the last
    // receive below times out instead of reporting a disconnect.
    std::thread sender([&, tx = tx]() mutable {
        ASSERT_TRUE(tx.send(2));
        second_sent = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_sent) << "a send into a full channel must wait";
    EXPECT_EQ(rx.size(), 1U);
    EXPECT_EQ(rx.recv_for(20ms).value(), 1);
    // The long limit only bounds a failure; the receive returns once the freed place lets the
    // second send through.
    EXPECT_EQ(rx.recv_for(5s).value(), 2);
    sender.join();
    EXPECT_TRUE(second_sent);
    EXPECT_EQ(rx.recv_for(1ms).error(), RecvTimeoutError::Timeout);
}

TEST(Channel, DroppingTheReceiverWakesABlockedSender) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> failed = false;
    std::thread sender([&, tx = tx]() mutable { failed = !tx.send(2); });
    std::this_thread::sleep_for(20ms);  // let the sender block; the result holds either way
    { auto dropped = std::move(rx); }
    sender.join();
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace ar_bridge
