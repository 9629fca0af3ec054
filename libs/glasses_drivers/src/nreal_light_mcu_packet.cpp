/*
 * Converts between the MCU's colon-separated 64-byte reports and command or message values, and
 * turns received messages into glasses events. Outgoing commands are framed and given a checksum
 * by build_mcu_packet. Incoming reports pass through parse_mcu_packet, whose McuPacket goes to
 * mcu_packet_event; that function uses parse_ambient_light for light values. The functions share
 * no state, so each call stands alone.
 */
#include "nreal_light_mcu_packet.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common_skf/utf8.hpp"
#include "crc32.hpp"

namespace glasses_drivers {
namespace {

constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kEnd = 0x03;
constexpr char kSeparator = ':';

GlassesError malformed() {
    return Other("Malformed packet received");
}

}  // namespace

GlassesResult<McuReport> build_mcu_packet(char c0, char c1, std::string_view data) {
    // The framing takes 19 bytes: 6 before the data, 3 for \":0:\", 8 for the checksum and 2 to
    // close. With 45 bytes of data this fills the 64-byte report exactly, so the unchecked writes
    // below rely on this limit.
    if (data.size() > kMcuMaxData) {
        return tl::make_unexpected(Other("Packet serialization failed"));
    }
    // Zero-initialised so that the bytes after the end marker are zero when the data are short.
    McuReport report{};
    std::size_t at = 0;
    const auto put = [&](char c) { report[at++] = static_cast<std::uint8_t>(c); };
    report[at++] = kStart;
    put(kSeparator);
    put(c0);
    put(kSeparator);
    put(c1);
    put(kSeparator);
    for (const char c : data) {
        put(c);
    }
    // The checksum is taken right after this loop, so it covers the bytes from the start marker
    // through the second colon written here.
    for (const char c : std::string_view(":0:")) {
        put(c);
    }
    // Lower-case hex, right-aligned in eight columns and padded with blanks,
    // not zeros: the MCU compares the text as it prints it.
    const std::uint32_t checksum = crc32_ieee(std::span(report.data(), at));
    for (const char c : fmt::format("{:>8x}", checksum)) {
        put(c);
    }
    put(kSeparator);
    report[at++] = kEnd;
    return report;
}

GlassesResult<McuPacket> parse_mcu_packet(std::span<const std::uint8_t> report) {
    if (report.empty() || report[0] != kStart) {
        return tl::make_unexpected(malformed());
    }
    // Bytes after the first 64 are ignored, and a shorter report is searched only up to its own
    // size.
    const std::size_t limit = std::min(report.size(), kMcuPacketSize);
    // Starting at 2 leaves at least one byte between the markers, so the body length end - 1 is
    // never zero. A one-byte report fails the check after the loop because end is already past the
    // limit.
    std::size_t end = 2;
    while (end < limit && report[end] != kEnd) {
        ++end;
    }
    if (end >= limit) {
        return tl::make_unexpected(malformed());
    }
    const std::string_view body(reinterpret_cast<const char*>(report.data()) + 1, end - 1);

    // Fields: [0] before the first ':', [1] c0, [2] c1, [3] the data up to
    // the next ':' or the end.
    std::array<std::string_view, 4> fields;
    std::size_t from = 0;
    // For the body \":5:K:UP:0:\" the colons at 0, 2 and 4 give an empty field, \"5\" and \"K\",
    // and leave `from` at 5. The data then run up to the colon at 7, giving \"UP\".
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = body.find(kSeparator, from);
        if (colon == std::string_view::npos) {
            return tl::make_unexpected(malformed());
        }
        fields[i] = body.substr(from, colon - from);
        from = colon + 1;
    }
    const std::size_t data_end = body.find(kSeparator, from);
    fields[3] = body.substr(from, data_end == std::string_view::npos ? body.npos : data_end - from);
    // The packet takes the first character of each of these fields, so neither may be empty. Empty
    // data are accepted.
    if (fields[1].empty() || fields[2].empty()) {
        return tl::make_unexpected(malformed());
    }
    // The data are copied into a string because the fields are views into the caller's report.
    return McuPacket{fields[1][0], fields[2][0], std::string(fields[3])};
}

std::optional<std::uint16_t> parse_ambient_light(std::string_view text) {
    // One sign is removed at most; a second '+' fails as a non-digit, and a lone '+' leaves
    // nothing to read. For example, \"+1f\" gives 31.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Checking after each digit keeps the value at or below 0xFFFF before the next
        // multiplication, so the 32-bit sum cannot wrap however long the text is. Leading zeros
        // are harmless.
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

GlassesResult<std::optional<GlassesEvent>> mcu_packet_event(const McuPacket& packet) {
    using Event = std::optional<GlassesEvent>;
    // Messages with another first character are dropped as an empty event, which is a success and
    // not an error.
    if (packet.c0 != '5') {
        return Event{};
    }
    switch (packet.c1) {
        // The data must match exactly; other key texts are dropped.
        case 'K':
            if (packet.data == "UP") {
                return Event{KeyPress{0}};
            }
            if (packet.data == "DN") {
                return Event{KeyPress{1}};
            }
            return Event{};
        case 'L': {
            // Checked before the number is parsed so that bad encoding and a bad number give
            // different errors.
            if (!common_skf::is_valid_utf8(packet.data)) {
                return tl::make_unexpected(Other("Invalid utf-8 in ambient light msg"));
            }
            const auto value = parse_ambient_light(packet.data);
            if (!value) {
                return tl::make_unexpected(Other("Invalid number in ambient light msg"));
            }
            return Event{AmbientLight{*value}};
        }
        case 'P':
            if (packet.data == "near") {
                return Event{ProximityNear{}};
            }
            if (packet.data == "away") {
                return Event{ProximityFar{}};
            }
            return Event{};
        // The event is made from the command characters alone; the data are not looked at.
        case 'S':
            return Event{McuMessageS{}};
        default:
            return Event{};
    }
}

}  // namespace glasses_drivers
