#pragma once

#include <memory>

#include "capture/screen_capture_worker.hpp"
#include "common_skf/rendering_window.hpp"
#include "platform/screen_capture.hpp"

namespace skyloom {

/// The frame loop's look at the capture targets when it makes a screen (a
/// resource). It keeps one capture facility for the listings (on X11: one
/// connection), opened at the first look and again after a listing failed,
/// so a screen made, or a monitor shown again, costs a listing and not a
/// facility of its own (a connection and its round trips). Used on the
/// frame loop only.
class CaptureTargetListing {
  public:
    /// True when `monitor` is among the targets (find_capture_target); false
    /// too when no facility opens or lists them.
    bool lists(const common_skf::RenderingWindow& monitor, const OpenScreenCapture& open);

  private:
    std::unique_ptr<platform::ScreenCapture> facility_;
};

}  // namespace skyloom
