#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "picture_tally.hpp"

// The least a capture of one monitor paced on its own thread can do with
// xcb: each frame, one sleep, one read of the events and of the last
// frame's reply, a wait for the next paint until the frame's end when none
// came, and, when the damage says the monitor changed, the damage taken and
// a shared-memory get-image in one flush: each paint read once, wherever it
// falls in the frame. No cursor, no pool, no hand-over: what is left is
// what the operating system charges a thread for waking once a frame and
// talking to the X server, the floor under the capture thread's own figures
// on this machine.

namespace bench {

/// Runs the loop on the calling thread until `stop`, capturing the
/// `width` x `height` pixels at the screen's top left corner and noting the
/// stamp of each picture it gets in `pictures`; `on_start` is told where its
/// grid of wakes starts. False when the display or its shared memory cannot
/// be had.
bool run_least_capture_loop(
    std::uint16_t width, std::uint16_t height, const std::atomic<bool>& stop,
    PictureTally& pictures,
    const std::function<void(std::chrono::steady_clock::time_point)>& on_start);

}  // namespace bench
