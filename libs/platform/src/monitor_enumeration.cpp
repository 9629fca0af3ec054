/*
 * Finds the monitor that holds a given point by testing the enumerated rectangles in order.
 */
#include "platform/monitor_enumeration.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace platform {

bool MonitorDescription::contains(std::int32_t px, std::int32_t py) const {
    // 64 bits: x + width may pass the 32-bit range.
    const std::int64_t left = x;
    const std::int64_t top = y;
    // The right and bottom edges are exclusive: x 0 with width 1920 holds 0 to 1919, so adjacent
    // monitors share no point.
    return px >= left && px < left + width && py >= top && py < top + height;
}

tl::expected<MonitorDescription, PlatformError> MonitorEnumeration::monitor_at(std::int32_t x,
                                                                               std::int32_t y) {
    auto all = monitors();
    if (!all) {
        return tl::make_unexpected(all.error());
    }
    // Where monitors overlap, the first one listed wins.
    for (auto& monitor : *all) {
        if (monitor.contains(x, y)) {
            return std::move(monitor);
        }
    }
    return tl::make_unexpected(PlatformError{fmt::format("no monitor contains ({}, {})", x, y)});
}

}  // namespace platform
