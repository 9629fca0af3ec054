/*
 * Lists desktop monitors as RenderingWindow records and finds the one at a desktop position. The
 * functions that take a MonitorEnumeration do the work; the overloads without one open an X11
 * enumeration for that single call and forward to them. A failed open or query comes back as an
 * empty list, nullopt or false, so a caller cannot tell it from finding nothing.
 */
#include "common_skf/common_monitor_handler.hpp"

#include "platform/monitor_enumeration.hpp"
#include "platform/x11/monitor_enumeration.hpp"
#include "platform_diagnostics.hpp"

namespace common_skf {

namespace {

RenderingWindow rendering_window_from_display(const platform::MonitorDescription& display) {
    RenderingWindow window;
    window.id = display.id;
    window.name = display.device_name;
    window.friendly_name = display.friendly_name;
    window.x = display.x;
    window.y = display.y;
    window.width = display.width;
    window.height = display.height;
    window.rotation = display.rotation;
    window.scale_factor = static_cast<double>(display.scale_factor);
    window.frequency = display.refresh_rate;
    window.is_primary = display.is_primary;
    // The display knows nothing of capture settings, so a record built here starts with the
    // defaults (enabled, 1080p, 60 fps). It therefore compares unequal to a record of the same
    // monitor whose properties were changed; compare ids to recognise a monitor.
    window.properties = rendering_window_properties_default();
    return window;
}

}  // namespace

std::vector<RenderingWindow> get_rendering_windows(platform::MonitorEnumeration& monitors) {
    const auto listed = monitors.monitors();
    if (!listed) {
        return {};
    }
    std::vector<RenderingWindow> windows;
    windows.reserve(listed->size());
    for (const auto& display : *listed) {
        windows.push_back(rendering_window_from_display(display));
    }
    return windows;
}

std::optional<RenderingWindow> get_rendering_window_from_position(
    platform::MonitorEnumeration& monitors, std::int32_t x, std::int32_t y) {
    const auto found = monitors.monitor_at(x, y);
    if (!found) {
        return std::nullopt;
    }
    return rendering_window_from_display(*found);
}

std::optional<RenderingWindow> get_rendering_window_from_handle(
    platform::MonitorEnumeration& monitors, const WindowHandle& handle) {
    return get_rendering_window_from_position(monitors, handle.physical_position.first,
                                              handle.physical_position.second);
}

bool rendering_window_is_matches(platform::MonitorEnumeration& monitors,
                                 const RenderingWindow& window, std::int32_t x, std::int32_t y) {
    const auto found = monitors.monitor_at(x, y);
    // Only the ids are compared, so a record with an outdated position or size still matches while
    // its monitor keeps the id. A point on no monitor gives false.
    return found && found->id == window.id;
}

std::vector<RenderingWindow> get_rendering_windows() {
    auto monitors = platform::x11::open_monitor_enumeration(platform_diagnostics_to_log());
    // The first star unwraps the result of opening, the second the handle inside it. The
    // enumeration ends with this call; the returned records own their strings and outlive it.
    return monitors ? get_rendering_windows(**monitors) : std::vector<RenderingWindow>{};
}

std::optional<RenderingWindow> get_rendering_window_from_position(std::int32_t x, std::int32_t y) {
    auto monitors = platform::x11::open_monitor_enumeration(platform_diagnostics_to_log());
    return monitors ? get_rendering_window_from_position(**monitors, x, y) : std::nullopt;
}

std::optional<RenderingWindow> get_rendering_window_from_handle(const WindowHandle& handle) {
    auto monitors = platform::x11::open_monitor_enumeration(platform_diagnostics_to_log());
    return monitors ? get_rendering_window_from_handle(**monitors, handle) : std::nullopt;
}

bool rendering_window_is_matches(const RenderingWindow& window, std::int32_t x, std::int32_t y) {
    auto monitors = platform::x11::open_monitor_enumeration(platform_diagnostics_to_log());
    return monitors && rendering_window_is_matches(**monitors, window, x, y);
}

}  // namespace common_skf
