#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "glasses_drivers/glasses.hpp"

namespace glasses_drivers {

/// One packet of the XREAL Air controller interface: a command id with its
/// data. Both directions use 64-byte reports starting with 0xFD.
struct XrealMcuPacket {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const XrealMcuPacket&) const = default;
};

inline constexpr std::size_t kXrealMcuReportSize = 64;
/// Room for data behind the fixed 22-byte head.
inline constexpr std::size_t kXrealMcuMaxData = 42;

inline constexpr std::uint16_t kXrealMcuSerialNumber = 0x0015;
inline constexpr std::uint16_t kXrealMcuGetDisplayMode = 0x0007;
inline constexpr std::uint16_t kXrealMcuSetDisplayMode = 0x0008;
/// Sent by the glasses of their own accord when a key is pressed.
inline constexpr std::uint16_t kXrealMcuKeyEvent = 0x6C05;

/// The report for `command`; data beyond kXrealMcuMaxData bytes is cut off.
[[nodiscard]] std::array<std::uint8_t, kXrealMcuReportSize> build_xreal_mcu_packet(
    std::uint16_t command, std::span<const std::uint8_t> data);

/// Reads a received report (shorter input counts as zero-filled). A report
/// not starting with 0xFD, or whose length field is below 17 or beyond the
/// report, is Other("Malformed packet received"). The CRC is not checked.
[[nodiscard]] GlassesResult<XrealMcuPacket> parse_xreal_mcu_packet(
    std::span<const std::uint8_t> report);

}  // namespace glasses_drivers
