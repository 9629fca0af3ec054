/*
 * Checks the blocking and non-blocking calls of bounded and unbounded channels: when they wait,
 * what wakes them and which error they report. Calls that should block run on a second thread
 * while the test thread makes room, drops an end or closes the channel. That thread is joined
 * before its results are judged. Move-only items show that a failed send gives its value back.
 */
#include "channels/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace channels {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TryRecvTellsEmptyFromDisconnectedAndKeepsBufferedItems) {
    auto [tx, rx] = bounded_channel<int>(2);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.send(2));
    EXPECT_EQ(tx.try_send(3).error(), TrySendError::Full);
    {
        // The move leaves tx counting for nothing, and the copy makes two live senders. Both go at
        // the end of this block, which disconnects the channel with 1 and 2 still buffered.
        Sender<int> gone = std::move(tx);
        Sender<int> copy = gone;  // every copy counts as a sender
    }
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
    EXPECT_EQ(*sent.error().value, 7);
    // Nothing was ever stored, so the one place is free and the refusal comes from the missing
    // receiver.
    EXPECT_EQ(tx.try_send(nullptr).error(), TrySendError::Disconnected);
}

TEST(Channel, FullChannelBlocksTheSenderUntilDrained) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> second_sent = false;
    // The thread gets its own copy of the sender, and the test's tx stays alive. That is why the
    // last receive below reports Timeout and not Disconnected.
    std::thread sender([&, tx = tx]() mutable {
        ASSERT_TRUE(tx.send(2));
        second_sent = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_sent) << "a send into a full channel must wait";
    EXPECT_EQ(rx.size(), 1U);
    EXPECT_EQ(rx.recv_for(20ms).value(), 1);
    EXPECT_EQ(rx.recv_for(5s).value(), 2);
    // Joined before the flag is read: the 2 can be received before the sender thread has returned
    // from send and set second_sent.
    sender.join();
    EXPECT_TRUE(second_sent);
    EXPECT_EQ(rx.recv_for(1ms).error(), RecvTimeoutError::Timeout);
}

TEST(Channel, DroppingTheReceiverWakesABlockedSender) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> failed = false;
    // The 1 fills the only place, so this send can end in no other way than by the receiver's
    // going.
    std::thread sender([&, tx = tx]() mutable { failed = !tx.send(2); });
    std::this_thread::sleep_for(20ms);  // let the sender block; the result holds either way
    { auto dropped = std::move(rx); }
    sender.join();
    EXPECT_TRUE(failed);
}

TEST(Channel, DroppingTheLastSenderWakesABlockedReceiver) {
    auto [tx, rx] = bounded_channel<int>(1);
    // Borrows the receiver by reference; tx is the channel's one sender, so dropping it below ends
    // the wait.
    std::thread receiver([&rx = rx] { EXPECT_EQ(rx.recv().error(), RecvError::Disconnected); });
    std::this_thread::sleep_for(20ms);  // let the receiver block; the result holds either way
    { auto dropped = std::move(tx); }
    receiver.join();
}

TEST(UnboundedChannel, SendsNeverWaitAndItemsComeInOrder) {
    auto [tx, rx] = unbounded_channel<int>();
    constexpr int kCount = 10'000;
    for (int i = 0; i < kCount; ++i) {
        // Nobody receives meanwhile, so 10,000 items pile up and not one try_send may report Full.
        ASSERT_TRUE(tx.try_send(i)) << i;
    }
    ASSERT_TRUE(tx.send(kCount));
    { auto gone = std::move(tx); }
    // Runs up to and including kCount, because the send after the loop added one more item: 0 to
    // 10,000 is 10,001 items.
    for (int i = 0; i <= kCount; ++i) {
        ASSERT_EQ(rx.try_recv().value(), i);
    }
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(Channel, CloseAndDrainHandsBackTheQueueAndRefusesLaterSends) {
    struct Case {
        const char* what;
        std::pair<Sender<std::unique_ptr<int>>, Receiver<std::unique_ptr<int>>> channel;
    };
    Case cases[] = {
        {"bounded", bounded_channel<std::unique_ptr<int>>(3)},
        {"unbounded", unbounded_channel<std::unique_ptr<int>>()},
    };
    // Bound by reference, as the pairs live in the array and the test works on those very ends.
    for (auto& [what, channel] : cases) {
        SCOPED_TRACE(what);
        auto& [tx, rx] = channel;
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(tx.send(std::make_unique<int>(i)));
        }
        const auto drained = rx.close_and_drain();
        ASSERT_EQ(drained.size(), 3U);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(*drained[static_cast<std::size_t>(i)], i + 1);
        }
        auto refused = tx.send(std::make_unique<int>(4));
        ASSERT_FALSE(refused);
        EXPECT_EQ(*refused.error().value, 4);
        EXPECT_EQ(tx.try_send(nullptr).error(), TrySendError::Disconnected);
        // A sender is still alive, yet nothing can arrive: no receive waits.
        EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
        EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
        // Disconnected instead of Timeout shows that the receive did not sit out its five seconds.
        EXPECT_EQ(rx.recv_for(5s).error(), RecvTimeoutError::Disconnected);
        EXPECT_TRUE(rx.close_and_drain().empty());
    }
}

TEST(Channel, CloseAndDrainWakesASenderBlockedOnAFullChannel) {
    auto [tx, rx] = bounded_channel<std::unique_ptr<int>>(1);
    ASSERT_TRUE(tx.send(std::make_unique<int>(1)));
    std::unique_ptr<int> handed_back;
    std::thread sender([&, tx = tx]() mutable {
        auto sent = tx.send(std::make_unique<int>(2));
        ASSERT_FALSE(sent);
        handed_back = std::move(sent.error().value);
    });
    std::this_thread::sleep_for(20ms);  // let the sender block; the result holds either way
    const auto drained = rx.close_and_drain();
    sender.join();
    // The drained queue holds just the 1 that had a place. The 2 was never queued, so it goes back
    // to its sender and not to the receiver.
    ASSERT_EQ(drained.size(), 1U);
    EXPECT_EQ(*drained.front(), 1);
    ASSERT_NE(handed_back, nullptr);
    EXPECT_EQ(*handed_back, 2);
}

}  // namespace
}  // namespace channels
