/*
 * Bounds the start of reads by a moving mark and their waits by a fixed grid.
 */
#include "capture/capture_pacing.hpp"

#include <algorithm>

namespace skyloom {

std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period) {
    if (now < start) {
        return start;
    }
    // Division drops the part period: at 25 ms with a 10 ms period, 2 + 1 gives 30 ms, and exactly
    // 20 ms also gives 30.
    return start + ((now - start) / period + 1) * period;
}

CaptureSchedule::CaptureSchedule(Clock::time_point start, Clock::duration period)
    : start_(start), period_(period), paced_until_(start) {}

CaptureSchedule::Clock::time_point CaptureSchedule::next_read(Clock::time_point now) const {
    return std::max(now, paced_until_ - period_);
}

CaptureSchedule::Clock::time_point CaptureSchedule::read_deadline(Clock::time_point now) const {
    return std::max(period_end(now), now + period_ / 4);
}

CaptureSchedule::Clock::time_point CaptureSchedule::period_end(Clock::time_point now) const {
    return next_capture_slot(start_, now, period_);
}

void CaptureSchedule::picture_handed_over(Clock::time_point asked) {
    // With a 64 ms period, a mark at 100 and a read asked at 40, max(99, 40) + 64 gives 163, so
    // the next read may start at 99.
    paced_until_ = std::max(paced_until_ - period_ / 64, asked) + period_;
}

}  // namespace skyloom
