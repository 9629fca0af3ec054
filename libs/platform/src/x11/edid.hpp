#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::x11 {

/// The monitor name from an EDID's monitor-name descriptor (tag 0xFC), as
/// UTF-8; nullopt when the block is not an EDID or names no monitor.
std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace platform::x11
