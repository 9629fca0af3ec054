#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glasses_drivers/glasses.hpp"

namespace glasses_drivers {

/// The Nreal Light MCU's packets: 64-byte HID reports of the form
/// 02 ':' c0 ':' c1 ':' data ":0:" checksum ':' 03, zero-filled.
inline constexpr std::size_t kMcuPacketSize = 64;
inline constexpr std::size_t kMcuMaxData = 45;

using McuReport = std::array<std::uint8_t, kMcuPacketSize>;

/// One received MCU packet: the two command characters and the data bytes.
struct McuPacket {
    char c0 = 0;
    char c1 = 0;
    std::string data;
    bool operator==(const McuPacket&) const = default;
};

/// Frames a command; Other("Packet serialization failed") when the data do
/// not fit.
[[nodiscard]] GlassesResult<McuReport> build_mcu_packet(char c0, char c1, std::string_view data);

/// Reads the fields of a received report (its checksum is not verified);
/// Other("Malformed packet received") when the report has not that shape.
[[nodiscard]] GlassesResult<McuPacket> parse_mcu_packet(std::span<const std::uint8_t> report);

/// The event an MCU message stands for; nullopt for packets that carry none
/// (they are dropped). Fails only on an ambient-light message whose value
/// cannot be read.
[[nodiscard]] GlassesResult<std::optional<GlassesEvent>> mcu_packet_event(const McuPacket& packet);

/// An ambient-light value: an optional '+', then one or more hexadecimal
/// digits of either case, at most 0xFFFF.
[[nodiscard]] std::optional<std::uint16_t> parse_ambient_light(std::string_view text);

}  // namespace glasses_drivers
