#pragma once

#include <chrono>

namespace skyloom {

/// When the capture after one due at `previous` is due: one period later,
/// or at once when that moment has passed. A late capture never brings a
/// burst of captures to make up for the missed ones.
std::chrono::steady_clock::time_point next_capture_deadline(
    std::chrono::steady_clock::time_point previous, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period);

}  // namespace skyloom
