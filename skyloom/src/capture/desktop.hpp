#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common_skf/display_manager.hpp"
#include "common_skf/rendering_window.hpp"
#include "platform/pointer_control.hpp"

namespace skyloom {

/// The desktop the screens show (a resource): its monitors listed afresh at
/// each call, their positions set, the pointer moved. The program uses the
/// window system's own (real_desktop); tests put fakes in.
struct Desktop {
    std::function<std::vector<common_skf::RenderingWindow>()> rendering_windows;
    std::function<bool(const common_skf::DisplayPositions&)> set_display_positions;
    /// Opened on first use, on the frame loop's thread.
    std::function<platform::PointerControl*()> pointer;
};

/// The window system's desktop: nothing is opened before a call needs it.
Desktop real_desktop();

}  // namespace skyloom
