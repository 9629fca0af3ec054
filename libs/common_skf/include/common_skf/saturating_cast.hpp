#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace common_skf {

/// Float to integer as the system's saturating conversions do it: truncates
/// toward zero, clamps to the integer's range, and gives 0 for NaN. A plain
/// cast is undefined behaviour out of range.
template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto lo = std::numeric_limits<To>::min();
    constexpr auto hi = std::numeric_limits<To>::max();
    if (value <= static_cast<From>(lo)) {
        return lo;
    }
    // hi may round up when converted to From, so compare with >=.
    if (value >= static_cast<From>(hi)) {
        return hi;
    }
    return static_cast<To>(value);
}

}  // namespace common_skf
