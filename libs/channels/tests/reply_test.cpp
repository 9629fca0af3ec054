/*
 * Checks a one-shot reply from both ends: a value sent before or during the wait, a sender or
 * receiver that goes early, and a wait that times out. A second thread does the waiting where the
 * receiver should block first. Shared pointers serve as probes, their use count showing whether
 * the channel still holds a value.
 */
#include "channels/reply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace channels {
namespace {

using namespace std::chrono_literals;

TEST(Reply, SendingDeliversTheValueToTheWaitingReceiver) {
    auto [reply, answer] = reply_channel<int>();
    std::thread waiter([&answer = answer] { EXPECT_EQ(answer.recv().value(), 42); });
    std::this_thread::sleep_for(20ms);  // let the receiver block; the result holds either way
    EXPECT_TRUE(reply.send(42));
    waiter.join();
}

TEST(Reply, AValueSentBeforeTheWaitIsKept) {
    auto [reply, answer] = reply_channel<std::unique_ptr<int>>();
    EXPECT_TRUE(reply.send(std::make_unique<int>(7)));
    { auto spent = std::move(reply); }
    // The sender was dropped after it had answered, and that drop must not turn the stored 7 into
    // NoValue.
    EXPECT_EQ(*answer.recv_for(1ms).value(), 7);
}

TEST(Reply, ASenderGoneWithoutAValueEndsTheWaitWithNoValue) {
    {
        auto [reply, answer] = reply_channel<int>();
        std::thread waiter(
            [&answer = answer] { EXPECT_EQ(answer.recv().error(), ReplyError::NoValue); });
        std::this_thread::sleep_for(20ms);  // let the receiver block; the result holds either way
        { auto dropped = std::move(reply); }
        waiter.join();
    }
    {
        auto [reply, answer] = reply_channel<int>();
        std::thread waiter([&answer = answer] {
            // The limit is far longer than the test needs, so NoValue here means that the drop
            // ended the wait.
            EXPECT_EQ(answer.recv_for(60s).error(), ReplyTimeoutError::NoValue);
        });
        std::this_thread::sleep_for(20ms);
        { auto dropped = std::move(reply); }
        waiter.join();
    }
}

TEST(Reply, AValueForAReceiverThatIsGoneIsDropped) {
    const auto probe = std::make_shared<int>(1);
    auto [reply, answer] = reply_channel<std::shared_ptr<int>>();
    { auto gone = std::move(answer); }
    EXPECT_FALSE(reply.send(probe));
    // send took a copy, raising the count to 2; with no receiver that copy is destroyed, which
    // leaves the probe alone at 1.
    EXPECT_EQ(probe.use_count(), 1);
}

TEST(Reply, AnUnreadValueIsFreedWithTheReceiver) {
    const auto probe = std::make_shared<int>(1);
    auto [reply, answer] = reply_channel<std::shared_ptr<int>>();
    ASSERT_TRUE(reply.send(probe));
    // One reference is the probe and one is the value stored in the channel. Dropping the receiver
    // must free the second, although reply is still in scope.
    ASSERT_EQ(probe.use_count(), 2);
    { auto gone = std::move(answer); }
    EXPECT_EQ(probe.use_count(), 1);
}

TEST(Reply, ATimedOutWaitCanWaitAgain) {
    auto [reply, answer] = reply_channel<int>();
    // A time-out keeps the receiver's end, whereas a value or NoValue gives it up. So the second
    // recv_for passes its assert and takes the 5.
    EXPECT_EQ(answer.recv_for(1ms).error(), ReplyTimeoutError::Timeout);
    ASSERT_TRUE(reply.send(5));
    EXPECT_EQ(answer.recv_for(5s).value(), 5);
}

}  // namespace
}  // namespace channels
