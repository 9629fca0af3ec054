#include "capture/capture_pacing.hpp"

namespace skyloom {

std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period) {
    if (now < start) {
        return start;
    }
    return start + ((now - start) / period + 1) * period;
}

}  // namespace skyloom
