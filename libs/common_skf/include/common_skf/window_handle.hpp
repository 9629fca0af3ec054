#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace common_skf {

/// A monitor as the engine describes it; the monitor lookup reads only its
/// position.
struct WindowHandle {
    std::optional<std::string> name;
    std::uint32_t physical_height = 0;
    std::uint32_t physical_width = 0;
    /// Top-left corner (x, y) in desktop pixels.
    std::pair<std::int32_t, std::int32_t> physical_position{0, 0};
    std::optional<std::uint32_t> refresh_rate_millihertz;
    double scale_factor = 1.0;

    bool operator==(const WindowHandle&) const = default;
};

}  // namespace common_skf
