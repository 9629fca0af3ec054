#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/captured_frame.hpp"

namespace skyloom {

/// Where a capture thread leaves its newest frame for the frame loop. There
/// is no queue: a frame nobody took yet is replaced, so a slow frame loop
/// shows the newest picture, and the replaced frame's buffer goes back to
/// its pool; the newest frame's changed rows then take in the replaced
/// one's, as those changes were never shown. Each side holds the lock only
/// to swap. Thread-safe.
class FrameSlot {
  public:
    void put(platform::CapturedFrame frame);
    /// The newest frame, leaving the slot empty; nullopt when none came.
    std::optional<platform::CapturedFrame> take();
    /// Waits until the frame in the slot has been taken, or until
    /// `deadline`; true when the slot is empty. A capture and a frame loop
    /// ticking at one rate hand a frame over each tick, but a read that lands
    /// just after a take and the next just before the one after put two
    /// frames in one tick, and the first would never be shown: the capture
    /// waits this long for the take before it replaces a frame.
    bool wait_for_take(std::chrono::steady_clock::time_point deadline);
    /// Frames put so far, taken or not.
    std::uint64_t frames_put() const { return frames_put_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::condition_variable taken_;
    std::optional<platform::CapturedFrame> frame_;
    std::atomic<std::uint64_t> frames_put_{0};
};

}  // namespace skyloom
