#include "capture/capture_pacing.hpp"

#include <algorithm>

namespace skyloom {

std::chrono::steady_clock::time_point next_capture_deadline(
    std::chrono::steady_clock::time_point previous, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period) {
    return std::max(previous + period, now);
}

}  // namespace skyloom
