#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "capture/frame_slot.hpp"
#include "capture/kept_captures.hpp"
#include "common_skf/rendering_window.hpp"
#include "platform/screen_capture.hpp"

namespace skyloom {

/// Opens the capture facility for the calling thread (on X11: a connection
/// of its own).
using OpenScreenCapture =
    std::function<tl::expected<std::unique_ptr<platform::ScreenCapture>, platform::PlatformError>()>;

struct ScreenCaptureJob {
    common_skf::RenderingWindow monitor;
    std::string friendly_name;
    std::shared_ptr<const std::atomic<bool>> stop;
    std::shared_ptr<FrameSlot> slot;
    OpenScreenCapture open_capture;
    /// Where a stopped capture is kept for the next screen of its monitor,
    /// and taken from; none keeps nothing.
    std::shared_ptr<KeptCaptures> kept;
};

/// The body of a monitor's capture thread: captures at the monitor's frame
/// rate (`CaptureSchedule`: a change is read as it comes, at one picture a
/// period on average with room for one more, and a still spell brings no
/// burst), hands each picture over as soon as it comes, within its period or
/// a quarter of a period on, and leaves each new frame, in the texture's
/// pixel layout, in the slot (`FrameSlot::hand_over`). A still monitor
/// hands over nothing. Ends when the stop flag is seen (checked once a
/// frame), when the monitor cannot be found or captured, when it is gone,
/// unreadable or the display is lost; other read errors are retried after
/// 10 ms. Prints one line for each of these, except that failed reads in a
/// row print only the first and the one that ends the thread, and the next
/// good read says how many failed; a failure that makes the capturer read
/// another way prints its reason and then the fallback. A capture of the
/// same monitor that stopped a moment ago is taken over when it is kept
/// (started over: its first frame is the whole picture); a stopped capture
/// is kept in turn, and its thread ends when it is taken or no longer kept.
void screen_capture_worker(ScreenCaptureJob job);

}  // namespace skyloom
