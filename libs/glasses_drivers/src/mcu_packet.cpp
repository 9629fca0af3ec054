/*
 * Frames controller commands into fixed 64-byte reports and takes received ones apart by the same
 * layout: magic at byte 0, CRC at 1, length at 5, command at 15, data from 22. The length field is
 * what tells data from padding.
 */
#include "mcu_packet.hpp"

#include <algorithm>

#include "crc32.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr std::uint8_t kMcuMagic = 0xFD;
constexpr std::size_t kLengthAt = 5;
constexpr std::size_t kCommandAt = 15;
constexpr std::size_t kDataAt = 22;
// The length counts everything from the length field to the end of the data.
constexpr std::uint16_t kHeadLength = 17;
constexpr std::uint64_t kRequestWord = 0x1337;

}  // namespace

std::array<std::uint8_t, kXrealMcuReportSize> build_xreal_mcu_packet(
    std::uint16_t command, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, kXrealMcuReportSize> packet{};
    const std::size_t n = std::min(data.size(), kXrealMcuMaxData);
    // Two data bytes give 19; the full 42 give 59, which counted from byte 5 ends exactly at 64.
    const auto length = static_cast<std::uint16_t>(kHeadLength + n);
    packet[0] = kMcuMagic;
    write_u16_le(packet, kLengthAt, length);
    write_u64_le(packet, 7, kRequestWord);
    write_u16_le(packet, kCommandAt, command);
    std::copy_n(data.begin(), n, packet.begin() + kDataAt);
    // Written last, since the CRC runs over the length, request word, command and data set above.
    write_u32_le(packet, 1, crc32_ieee(std::span(packet).subspan(kLengthAt, length)));
    return packet;
}

GlassesResult<XrealMcuPacket> parse_xreal_mcu_packet(std::span<const std::uint8_t> report) {
    std::array<std::uint8_t, kXrealMcuReportSize> bytes{};
    // The zeroed full-size copy keeps the fixed offsets readable for short input; an empty report
    // then fails on the magic byte.
    std::copy_n(report.begin(), std::min(report.size(), bytes.size()), bytes.begin());
    const std::uint16_t length = read_u16_le(bytes, kLengthAt);
    if (bytes[0] != kMcuMagic || length < kHeadLength || length > kHeadLength + kXrealMcuMaxData) {
        return tl::make_unexpected(Other("Malformed packet received"));
    }
    XrealMcuPacket packet;
    packet.command = read_u16_le(bytes, kCommandAt);
    const auto* data = bytes.data() + kDataAt;
    packet.data.assign(data, data + (length - kHeadLength));
    return packet;
}

}  // namespace glasses_drivers
