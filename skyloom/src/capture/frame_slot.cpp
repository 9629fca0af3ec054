/*
 * Passes the newest captured frame between threads under one mutex. put swaps a frame in, and take
 * swaps it out and records when takes happen. hand_over uses those times to hold a frame back
 * briefly before it calls put.
 */
#include "capture/frame_slot.hpp"

#include <utility>

namespace skyloom {

void FrameSlot::put(platform::CapturedFrame frame, Clock::time_point now) {
    std::optional<platform::CapturedFrame> replaced(std::move(frame));
    {
        const std::lock_guard lock(mutex_);
        frame_.swap(replaced);
        put_at_ = now;
        if (replaced) {
            // Nobody took it: its changes are still to be shown.
            const bool same_size =
                replaced->width() == frame_->width() && replaced->height() == frame_->height();
            frame_->set_changed_area(same_size ? platform::joined(frame_->changed_area(),
                                                                  replaced->changed_area())
                                               : std::nullopt);
        }
    }
    frames_put_.fetch_add(1, std::memory_order_relaxed);
    // The replaced frame is dropped here, outside the lock.
}

void FrameSlot::hand_over(platform::CapturedFrame frame, Clock::time_point now) {
    {
        std::unique_lock lock(mutex_);
        if (frame_ && last_take_ && take_interval_ > Clock::duration::zero()) {
            const auto due = *last_take_ + take_interval_;
            const auto near = take_interval_ / 8;
            // With takes 16 ms apart and the next due at 116, near is 2, so frames from 114 up to
            // 118 wait.
            if (now >= due - near && now < due + near) {
                // now may come from the caller, so the time left is added to the real clock.
                // Waiting frees the mutex, which lets take empty the slot.
                taken_.wait_until(lock, Clock::now() + (due + near - now),
                                  [this] { return !frame_.has_value(); });
                now = Clock::now();
            }
        }
    }
    // put locks the mutex itself, so the block above must have let go of it first.
    put(std::move(frame), now);
}

std::optional<platform::CapturedFrame> FrameSlot::take(Clock::time_point now) {
    std::optional<platform::CapturedFrame> taken;
    {
        const std::lock_guard lock(mutex_);
        frame_.swap(taken);
        last_wait_ = taken ? std::optional(now - put_at_) : std::nullopt;
        if (last_take_) {
            take_interval_ = now - *last_take_;
        }
        // Set for empty takes too, so the interval measures the taker's ticks and not the frames.
        last_take_ = now;
    }
    if (taken) {
        taken_.notify_all();
    }
    return taken;
}

}  // namespace skyloom
