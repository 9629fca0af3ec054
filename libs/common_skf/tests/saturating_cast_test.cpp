/*
 * Checks saturating_cast from floating point to integers: fractions are cut toward zero, values
 * beyond the target type stop at its nearest limit, and NaN becomes 0.
 */
#include "common_skf/saturating_cast.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace common_skf {
namespace {

TEST(SaturatingCast, ClampsTruncatesAndMapsNanToZero) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(saturating_cast<std::int32_t>(1.9f), 1);
    EXPECT_EQ(saturating_cast<std::int32_t>(-1.9f), -1);
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int32_t>(inf), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(saturating_cast<std::int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    // One more than the largest 32-bit signed value; it passes unchanged because the limits are
    // those of the 64-bit target.
    EXPECT_EQ(saturating_cast<std::int64_t>(2147483648.0), 2147483648);
}

}  // namespace
}  // namespace common_skf
