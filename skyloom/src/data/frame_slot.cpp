#include "data/frame_slot.hpp"

#include <utility>

namespace skyloom {

void FrameSlot::put(platform::CapturedFrame frame) {
    std::optional<platform::CapturedFrame> replaced(std::move(frame));
    {
        const std::lock_guard lock(mutex_);
        frame_.swap(replaced);
    }
    frames_put_.fetch_add(1, std::memory_order_relaxed);
    // The replaced frame is dropped here, outside the lock.
}

std::optional<platform::CapturedFrame> FrameSlot::take() {
    std::optional<platform::CapturedFrame> taken;
    const std::lock_guard lock(mutex_);
    frame_.swap(taken);
    return taken;
}

}  // namespace skyloom
