/*
 * Moves monitors in two phases: it stages a position for each request that matches an attached
 * device by name, then applies them together. A failed request does not stop the loop, so the
 * printed lines cover the later ones too, but a single failure discards everything staged and
 * skips the apply. The overload without a DisplayConfiguration opens the X11 one, or runs against
 * an empty desktop when that fails.
 */
#include "common_skf/display_manager.hpp"

#include <string_view>
#include <vector>

#include "common_skf/debug_form.hpp"
#include "common_skf/line_printer.hpp"
#include "platform/display_configuration.hpp"
#include "platform/x11/display_configuration.hpp"
#include "platform_diagnostics.hpp"

namespace common_skf {

namespace {

// Device names and strings end at their first NUL, as the fixed-size fields
// of the display device records do.
std::string_view up_to_nul(std::string_view text) {
    // Without a NUL, find gives npos and substr returns the whole text. The result is a view into
    // the caller's text, not a copy.
    return text.substr(0, text.find('\0'));
}

std::int32_t code(platform::DisplayChangeResult result) {
    return static_cast<std::int32_t>(result);
}

/// The desktop without a window system: no devices, and nothing to apply to.
class NoDisplays final : public platform::DisplayConfiguration {
  public:
    std::vector<platform::DisplayDevice> devices() override { return {}; }
    tl::expected<platform::DisplayMode, platform::PlatformError> current_mode(
        std::string_view) override {
        return tl::make_unexpected(platform::PlatformError{"no display"});
    }
    platform::DisplayChangeResult stage_position(std::string_view, std::int32_t,
                                                 std::int32_t) override {
        return platform::DisplayChangeResult::Failed;
    }
    // With no devices nothing is ever staged, so this failure is what makes set_display_positions
    // return false on an empty desktop.
    platform::DisplayChangeResult apply() override { return platform::DisplayChangeResult::Failed; }
    void discard_staged() override {}
};

}  // namespace

DisplayFinder rendering_window_to_display_finder(const RenderingWindow& window) {
    return DisplayFinder{window.id, window.name};
}

bool set_display_positions(platform::DisplayConfiguration& displays,
                           const DisplayPositions& requests) {
    const auto devices = displays.devices();
    // These views point into the strings of devices, which must stay alive and unchanged until the
    // loops below are done.
    std::vector<std::string_view> attached;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].attached) {
            continue;
        }
        const auto name = up_to_nul(devices[i].name);
        // The index counts detached devices too, so the printed numbers can have gaps.
        println("{}: {} - {}", i, name, up_to_nul(devices[i].device_string));
        attached.push_back(name);
    }
    println("Found {} active display devices", attached.size());
    println("Requested display positions: {}", debug_form(requests));

    bool result = true;
    for (const auto name : attached) {
        println("Device Name: '{}'", name);
        // A device without a name is passed over and does not make the call fail.
        if (name.empty()) {
            continue;
        }
        // The finder's id plays no part here: two requests with the same name but different ids
        // are both staged on the same device, one after the other. A request that names no
        // attached device is never reached and leaves the result true.
        for (const auto& [finder, position] : requests) {
            if (finder.name != name) {
                continue;
            }
            // Only the success of the query counts; the mode it returns is not used. A device that
            // cannot report its mode is not staged, and the whole change is given up.
            if (!displays.current_mode(name)) {
                println("Failed to get current settings for display {}", name);
                result = false;
                continue;
            }
            const auto [x, y] = position;
            const auto staged = displays.stage_position(name, x, y);
            if (platform::succeeded(staged)) {
                println("Successfully set position for display {} to ({}, {})", name, x, y);
            } else {
                println("Failed to set position for display {}: DISP_CHANGE({})", name,
                        code(staged));
                result = false;
            }
        }
    }

    if (!result) {
        // Nothing keeps staged positions on this desktop past the call; drop
        // them so no later apply brings in half of this change.
        displays.discard_staged();
        return false;
    }
    // Also reached when no request matched, since the result is then still true; the outcome
    // depends on apply alone.
    const auto applied = displays.apply();
    if (!platform::succeeded(applied)) {
        println("Failed to apply display changes: DISP_CHANGE({})", code(applied));
        return false;
    }
    println("Successfully applied all display position changes");
    return true;
}

bool set_display_positions(const DisplayPositions& requests) {
    auto displays = platform::x11::open_display_configuration(platform_diagnostics_to_log());
    if (!displays) {
        // Taking the usual path still prints the device count, 0, and the requests before
        // returning false.
        NoDisplays none;
        return set_display_positions(none, requests);
    }
    return set_display_positions(**displays, requests);
}

}  // namespace common_skf
