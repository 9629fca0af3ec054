/*
 * Observers that turn presses and clicks on a screen in the scene into a held screen and a move of
 * the system's pointer. A press only records the hold in the app state. A click goes from the hit
 * on the mesh to a pixel offset in the image, adds the monitor's current desktop position, and
 * passes the point on relative to the virtual desktop's origin; a step that fails ends the click
 * without a move.
 */
#include "plugins/screen_pointer.hpp"

#include <algorithm>
#include <chrono>

#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/saturating_cast.hpp"

namespace skyloom {

namespace {

constexpr std::string_view kTarget = "skyloom::plugins::screen_view";
// Longer presses are drags or holds, not clicks on the desktop.
constexpr std::chrono::milliseconds kLongestClick{200};

}  // namespace

void pointer_down(engine::Trigger<engine::Pressed> trigger, AppState& state) {
    // A new press replaces an earlier hold. With display control off the stored hold is left as it
    // is.
    if (state.display_control_enabled) {
        state.hold = ScreenHold{trigger.target(), trigger->button};
    }
}

void pointer_click(engine::Trigger<engine::Click> trigger, VideoRendererPointer& pointer,
                   engine::Query<const VideoRendererInfo&> screens, Desktop& desktop) {
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(trigger->duration);
    // The cast drops fractions, so 200.9 ms counts as 200 and still passes, while 201 ms is
    // ignored.
    if (held > kLongestClick) {
        common_skf::println("Ignore click, duration too long: {} ms", held.count());
        return;
    }
    const auto uv = pointer.display_uv(trigger.target(), trigger->window, trigger->position);
    const VideoRendererInfo* info = screens.get(trigger.target());
    if (info == nullptr) {
        return;
    }
    // The position comes from the desktop's present list, not from the copy in the screen's info,
    // because displays can be rearranged after the screen was made.
    const auto monitors = desktop.rendering_windows();
    const auto monitor = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const auto& m) { return m.id == info->monitor.id; });
    if (monitor == monitors.end()) {
        common_skf::log_error(kTarget, "Monitor not found: {}", info->monitor.id);
        return;
    }
    double x = monitor->x;
    double y = monitor->y;
    if (uv) {
        // Measured from the image's top-left pixel, in the monitor's pixels
        // as they were when the screen was made.
        const float offset_x = uv->x * static_cast<float>(info->image_width);
        // The v coordinate runs upwards and image rows run downwards, hence the flip. A hit at
        // (0.25, 0.75) on a 1920x1080 image gives the offset (480, 270).
        const float offset_y = (1.0f - uv->y) * static_cast<float>(info->image_height);
        common_skf::log_info(kTarget, "Screen Hit: x: {}, y: {}",
                             common_skf::float_display(offset_x),
                             common_skf::float_display(offset_y));
        x += static_cast<double>(offset_x);
        y += static_cast<double>(offset_y);
    } else {
        x += info->monitor.width * 0.5;
        y += info->monitor.height * 0.5;
        common_skf::println("Center position {} {}", common_skf::float_display(x),
                            common_skf::float_display(y));
    }
    platform::PointerControl* control = desktop.pointer();
    if (control == nullptr) {
        common_skf::print_line("Error: the pointer cannot be moved on this desktop");
        return;
    }
    // The origin can be negative when a display lies left of or above the zero point: with an
    // origin x of -1920, desktop x -960 is passed on as 960.
    const platform::DesktopPoint origin = control->virtual_desktop_origin();
    const auto moved = control->move_to(common_skf::saturating_cast<std::int32_t>(x - origin.x),
                                        common_skf::saturating_cast<std::int32_t>(y - origin.y));
    if (!moved) {
        common_skf::println("Error: {}", moved.error().message);
    }
}

}  // namespace skyloom
