#pragma once

#include <cstdint>
#include <span>

namespace glasses_drivers {

/// The standard CRC-32 (IEEE 802.3, reflected, initial value and final
/// complement all ones) that the XREAL packets carry.
[[nodiscard]] std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes);

}  // namespace glasses_drivers
