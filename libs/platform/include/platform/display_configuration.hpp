#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// Outcome of a display change, with the codes of the Windows display
/// settings calls so they print the same everywhere: 0 or more is success.
enum class DisplayChangeResult : std::int32_t {
    Successful = 0,
    Restart = 1,
    Failed = -1,
    BadMode = -2,
    NotUpdated = -3,
    BadFlags = -4,
    BadParam = -5,
    BadDualView = -6,
};

constexpr bool succeeded(DisplayChangeResult result) {
    return static_cast<std::int32_t>(result) >= 0;
}

/// One display device of the desktop, in enumeration order.
struct DisplayDevice {
    std::string name;
    /// What the device is (an adapter or output name); may be empty.
    std::string device_string;
    /// Part of the desktop now; only such devices can be positioned.
    bool attached = false;

    bool operator==(const DisplayDevice&) const = default;
};

/// A device's current mode, in desktop pixels.
struct DisplayMode {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const DisplayMode&) const = default;
};

/// Moves displays on the desktop in two steps: positions are staged per
/// device, then applied together. Not thread-safe: one object per thread.
class DisplayConfiguration {
  public:
    virtual ~DisplayConfiguration() = default;

    /// All devices in enumeration order; empty when they cannot be listed.
    [[nodiscard]] virtual std::vector<DisplayDevice> devices() = 0;

    [[nodiscard]] virtual tl::expected<DisplayMode, PlatformError> current_mode(
        std::string_view device_name) = 0;

    /// Records the device's new top-left corner; nothing moves before apply().
    [[nodiscard]] virtual DisplayChangeResult stage_position(std::string_view device_name,
                                                             std::int32_t x, std::int32_t y) = 0;

    /// Applies every staged position at once and clears them.
    [[nodiscard]] virtual DisplayChangeResult apply() = 0;

    /// Drops staged positions that will not be applied, so a later apply
    /// cannot bring in half of an abandoned change.
    virtual void discard_staged() = 0;
};

}  // namespace platform
