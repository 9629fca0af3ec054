#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// One desktop monitor as the window system reports it.
struct MonitorDescription {
    /// Stable while the display configuration holds, and the same in every
    /// process on the desktop.
    std::uint32_t id = 0;
    /// The name display positioning matches.
    std::string device_name;
    std::string friendly_name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Degrees: 0, 90, 180 or 270.
    float rotation = 0.0f;
    /// Hz; 0 when the mode does not say.
    float refresh_rate = 0.0f;
    float scale_factor = 1.0f;
    bool is_primary = false;

    bool operator==(const MonitorDescription&) const = default;

    /// Half-open: the right and bottom edges belong to the next monitor.
    bool contains(std::int32_t px, std::int32_t py) const;
};

/// Lists the desktop monitors. Not thread-safe: one object per thread.
class MonitorEnumeration {
  public:
    virtual ~MonitorEnumeration() = default;

    /// Every monitor in the window system's order. A monitor whose description
    /// cannot be read is left out (and logged); the error is for the whole
    /// listing.
    [[nodiscard]] virtual tl::expected<std::vector<MonitorDescription>, PlatformError>
    monitors() = 0;

    /// The monitor containing the point, the first in order when several do;
    /// an error when none does (there is no nearest-monitor fallback).
    [[nodiscard]] virtual tl::expected<MonitorDescription, PlatformError> monitor_at(
        std::int32_t x, std::int32_t y);
};

}  // namespace platform
