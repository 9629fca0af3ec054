#pragma once

#include <chrono>
#include <cstdint>

namespace skyloom {

/// The first capture slot after `now` on the grid start + k·period. Slots
/// that passed are skipped: a late capture brings no burst to make up for
/// them, and the grid never moves, whatever the reads took or found.
std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period);

/// When a capture may read, on the grid start + k·period. Each picture takes
/// a slot of its own: the one it is read in or, when that one is taken, the
/// next, never a later one. A read may so come as soon as a change does,
/// however the changes fall against the grid, while the pictures of any n
/// periods stay at most n + 1. A grid that let one picture a period be read
/// only in its own period would, whenever a change came just before a slot,
/// read it at that slot and every later one a period late as well.
class CaptureSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    CaptureSchedule(Clock::time_point start, Clock::duration period);

    /// The earliest time the next read may start: `now`, or the start of
    /// the slot the last picture took when that is still to come.
    Clock::time_point next_read(Clock::time_point now) const;
    /// The end of the period `now` falls in: a read started now hands its
    /// picture over by then.
    Clock::time_point period_end(Clock::time_point now) const;
    /// A picture handed over at `now` takes its slot.
    void take_slot(Clock::time_point now);

  private:
    std::int64_t slot_at(Clock::time_point now) const;

    Clock::time_point start_;
    Clock::duration period_;
    /// The slot the last picture took; none yet below the first.
    std::int64_t taken_ = -1;
};

}  // namespace skyloom
