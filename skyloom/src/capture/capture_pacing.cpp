#include "capture/capture_pacing.hpp"

#include <algorithm>

namespace skyloom {

std::chrono::steady_clock::time_point next_capture_slot(
    std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
    std::chrono::steady_clock::duration period) {
    if (now < start) {
        return start;
    }
    return start + ((now - start) / period + 1) * period;
}

CaptureSchedule::CaptureSchedule(Clock::time_point start, Clock::duration period)
    : start_(start), period_(period) {}

std::int64_t CaptureSchedule::slot_at(Clock::time_point now) const {
    return now < start_ ? -1 : static_cast<std::int64_t>((now - start_) / period_);
}

CaptureSchedule::Clock::time_point CaptureSchedule::next_read(Clock::time_point now) const {
    // The next picture takes the slot after the last one's at the earliest,
    // and may take it from the period before: the last one's.
    return std::max(now, start_ + taken_ * period_);
}

CaptureSchedule::Clock::time_point CaptureSchedule::period_end(Clock::time_point now) const {
    return next_capture_slot(start_, now, period_);
}

void CaptureSchedule::take_slot(Clock::time_point now) {
    taken_ = std::max(slot_at(now), taken_ + 1);
}

}  // namespace skyloom
