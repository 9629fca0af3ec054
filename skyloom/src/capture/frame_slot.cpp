#include "capture/frame_slot.hpp"

#include <utility>

namespace skyloom {

void FrameSlot::put(platform::CapturedFrame frame) {
    std::optional<platform::CapturedFrame> replaced(std::move(frame));
    {
        const std::lock_guard lock(mutex_);
        frame_.swap(replaced);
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

std::optional<platform::CapturedFrame> FrameSlot::take() {
    std::optional<platform::CapturedFrame> taken;
    {
        const std::lock_guard lock(mutex_);
        frame_.swap(taken);
    }
    if (taken) {
        taken_.notify_all();
    }
    return taken;
}

bool FrameSlot::wait_for_take(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return taken_.wait_until(lock, deadline, [this] { return !frame_.has_value(); });
}

}  // namespace skyloom
