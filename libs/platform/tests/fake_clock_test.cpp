/*
 * Checks that a sleep moves the wall time and the monotonic time together, while setting the wall
 * time moves it alone, even backwards.
 */
#include "platform/fake/fake_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace platform::fake {
namespace {

TEST(FakeClock, StepsBackOnlyTheWallClock) {
    FakeClock clock(5'000'000);
    const auto start = clock.monotonic_now();
    clock.sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clock.system_time_us(), 5'100'000U);
    clock.set_system_time_us(1'000);
    // 1'000 microseconds read as 1 millisecond.
    EXPECT_EQ(clock.system_time_ms(), 1U);
    EXPECT_EQ(clock.monotonic_now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(clock.sleeps(),
              (std::vector<std::chrono::microseconds>{std::chrono::milliseconds(100)}));
}

}  // namespace
}  // namespace platform::fake
