#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common_skf/rendering_window.hpp"
#include "common_skf/window_handle.hpp"
#include "platform/fwd.hpp"

namespace common_skf {

// The desktop's monitors as RenderingWindow records, each with the default
// capture properties. These never fail: a listing that fails gives no
// records, a lookup that fails gives none (false for the match), and neither
// prints. The overloads without a MonitorEnumeration ask the window system
// over a connection of their own, so they keep no state and may run on any
// thread.

std::vector<RenderingWindow> get_rendering_windows();
std::vector<RenderingWindow> get_rendering_windows(platform::MonitorEnumeration& monitors);

/// The monitor containing the desktop point; none off every monitor (there is
/// no nearest-monitor fallback).
std::optional<RenderingWindow> get_rendering_window_from_position(std::int32_t x, std::int32_t y);
std::optional<RenderingWindow> get_rendering_window_from_position(
    platform::MonitorEnumeration& monitors, std::int32_t x, std::int32_t y);

/// As get_rendering_window_from_position at the handle's physical position.
std::optional<RenderingWindow> get_rendering_window_from_handle(const WindowHandle& handle);
std::optional<RenderingWindow> get_rendering_window_from_handle(
    platform::MonitorEnumeration& monitors, const WindowHandle& handle);

/// True when the monitor containing the point has the window's id.
bool rendering_window_is_matches(const RenderingWindow& window, std::int32_t x, std::int32_t y);
bool rendering_window_is_matches(platform::MonitorEnumeration& monitors,
                                 const RenderingWindow& window, std::int32_t x, std::int32_t y);

}  // namespace common_skf
