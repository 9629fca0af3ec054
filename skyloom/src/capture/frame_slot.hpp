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
    using Clock = std::chrono::steady_clock;

    void put(platform::CapturedFrame frame, Clock::time_point now = Clock::now());
    /// Puts a frame from a capture that keeps time with the frame loop's
    /// takes. A capture and a frame loop ticking at one rate hand a frame
    /// over each tick; but when the reads fall about when the takes do, one
    /// landing just after a take and the next just before the following one
    /// would replace a frame nobody saw. So a frame that comes within an
    /// eighth of a tick of the take due while the one before still waits
    /// holds until that take (or until the eighth is over). A frame coming
    /// a clear while before the take replaces the waiting one, so a single
    /// late frame does not keep every later frame a tick late.
    void hand_over(platform::CapturedFrame frame, Clock::time_point now = Clock::now());
    /// The newest frame, leaving the slot empty; nullopt when none came. The
    /// frame loop calls it every tick, which times its takes.
    std::optional<platform::CapturedFrame> take(Clock::time_point now = Clock::now());
    /// How long the frame the last take returned had waited in the slot;
    /// nullopt when that take found none. For the thread that takes.
    std::optional<Clock::duration> last_wait() const { return last_wait_; }
    /// Frames put so far, taken or not.
    std::uint64_t frames_put() const { return frames_put_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::condition_variable taken_;
    std::optional<platform::CapturedFrame> frame_;
    Clock::time_point put_at_;
    std::optional<Clock::time_point> last_take_;
    std::optional<Clock::duration> last_wait_;
    Clock::duration take_interval_{};
    std::atomic<std::uint64_t> frames_put_{0};
};

}  // namespace skyloom
