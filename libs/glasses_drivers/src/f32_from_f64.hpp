#pragma once

#include <limits>

namespace glasses_drivers {

/// A configuration number narrowed to f32. A double beyond f32's range has
/// no defined conversion; it becomes the infinity IEEE rounding would give.
constexpr float f32_from_f64(double value) {
    constexpr auto kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace glasses_drivers
