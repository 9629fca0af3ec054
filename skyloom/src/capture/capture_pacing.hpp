#pragma once

#include <chrono>

namespace skyloom {

/// The first capture slot after `now` on the grid start + k·period. Slots
/// that passed are skipped: a late capture brings no burst to make up for
/// them, and the grid never moves, whatever the reads took or found.
std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period);

}  // namespace skyloom
