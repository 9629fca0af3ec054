/*
 * Checks that select serves both receivers, takes buffered items before reporting an end, and
 * waits until one side has something. Each test passes its own seeded generator, from which select
 * draws the side it looks at first. The result's index names the side, and the expected inside
 * holds the item or the end.
 */
#include "channels/select.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace channels {
namespace {

using namespace std::chrono_literals;

TEST(Select, TwoAlwaysReadyReceiversAreBothServed) {
    auto [tx_a, rx_a] = unbounded_channel<int>();
    auto [tx_b, rx_b] = unbounded_channel<std::string>();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(tx_a.send(i));
        ASSERT_TRUE(tx_b.send(std::to_string(i)));
    }
    // Each queue holds 1000 items and 1000 are taken in all, so neither runs dry before the last
    // select and both are ready at every look. About 500 should come from each side; the bounds
    // leave 150 either way for chance.
    std::minstd_rand random(7);
    int from_a = 0;
    int next_a = 0;
    for (int i = 0; i < 1000; ++i) {
        auto taken = select(rx_a, rx_b, random);
        if (taken.index() == 0) {
            // Compared with a counter that advances just when this side is taken, so the items
            // must come in order however the two sides alternate.
            ASSERT_EQ(std::get<0>(taken).value(), next_a++);  // in order
            ++from_a;
        }
    }
    EXPECT_GT(from_a, 350);
    EXPECT_LT(from_a, 650);
}

TEST(Select, BufferedItemsComeBeforeTheEnd) {
    auto [tx_a, rx_a] = bounded_channel<int>(4);
    auto [tx_b, rx_b] = bounded_channel<int>(4);
    ASSERT_TRUE(tx_a.send(1));
    { auto gone = std::move(tx_a); }
    std::minstd_rand random(1);
    // The second channel is open but empty, so whichever side is looked at first, the result comes
    // from index 0: first the 1, then the end.
    auto first = select(rx_a, rx_b, random);
    ASSERT_EQ(first.index(), 0U);
    EXPECT_EQ(std::get<0>(first).value(), 1);
    auto second = select(rx_a, rx_b, random);
    ASSERT_EQ(second.index(), 0U);
    EXPECT_EQ(std::get<0>(second).error(), RecvError::Disconnected);
}

TEST(Select, WaitsWithoutATimeOutUntilAnItemOrAnEnd) {
    auto [tx_a, rx_a] = bounded_channel<int>(1);
    auto [tx_b, rx_b] = bounded_channel<int>(1);
    std::minstd_rand random(3);
    // The sole sender of the second channel moves into the thread, and its drop there is the one
    // event that can wake the select. The first channel stays open and empty.
    std::thread closer([tx = std::move(tx_b)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(tx);
    });
    auto taken = select(rx_a, rx_b, random);
    closer.join();
    ASSERT_EQ(taken.index(), 1U);
    EXPECT_EQ(std::get<1>(taken).error(), RecvError::Disconnected);
}

TEST(Select, AfterManyWaitsWonByOneSideTheOtherStillWakesIt) {
    auto [tx_a, rx_a] = bounded_channel<int>(1);
    auto [tx_b, rx_b] = bounded_channel<int>(1);
    auto [ack_tx, ack_rx] = bounded_channel<int>(1);
    constexpr int kRounds = 10000;
    // One item at a time, each after the select took the last, so most of
    // the selects wait and leave a registration in both channels.
    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            (void)tx_a.send(i);
            (void)ack_rx.recv();
        }
    });
    std::minstd_rand random(5);
    for (int i = 0; i < kRounds; ++i) {
        auto taken = select(rx_a, rx_b, random);
        ASSERT_EQ(taken.index(), 0U);
        ASSERT_EQ(std::get<0>(taken).value(), i);
        ASSERT_TRUE(ack_tx.send(i));
    }
    sender.join();

    // The second channel has been idle for all 10,000 rounds. Had each waiting select left its
    // registration there, this new one would stand behind the old ones when the 42 arrives.
    auto last = std::async(std::launch::async, [&] { return select(rx_a, rx_b, random); });
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(tx_b.send(42));
    ASSERT_EQ(last.wait_for(5s), std::future_status::ready) << "a stale registration took the wake";
    auto taken = last.get();
    ASSERT_EQ(taken.index(), 1U);
    EXPECT_EQ(std::get<1>(taken).value(), 42);
}

}  // namespace
}  // namespace channels
