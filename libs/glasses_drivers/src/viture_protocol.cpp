/*
 * Encodes Viture command packets, decodes the packets the glasses send and does the quaternion
 * arithmetic for their orientation. Building and parsing share the same offsets and the same CRC.
 * A response's data go on to viture_sensor_orientation, which reads a quaternion or converts Euler
 * angles, and viture_pitch_corrected then applies the angle that viture_model gives. The functions
 * keep no state, and the CRC table is computed at compile time.
 */
#include "viture_protocol.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common_skf/line_printer.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr std::size_t kCrcOffset = 2;
constexpr std::size_t kLengthOffset = 4;
constexpr std::size_t kCommandIdOffset = 14;
constexpr std::size_t kDataOffset = 18;
// Counts the bytes after the length field: offsets 6 to 18, which is 13 with a single data byte.
constexpr std::uint16_t kCommandLength = 13;
// Length field minus the bytes between it and the data.
constexpr std::size_t kLengthOverhead = 12;
// What remains of a 64-byte packet after the 18 bytes in front of the data.
constexpr std::size_t kMaxData = 46;

// Entry i is the CRC of the single byte i. For i = 1, 0x0100 is shifted seven times to 0x8000, and
// the eighth step gives 0x10000 ^ 0x1021 = 0x11021. The cast drops what has moved above bit 15 and
// leaves 0x1021.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

// Sensor values are big-endian, unlike the header fields. The caller must make sure that four
// bytes exist from `at` on.
float read_f32_be(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t raw = (static_cast<std::uint32_t>(bytes[at]) << 24) |
                              (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
                              (static_cast<std::uint32_t>(bytes[at + 2]) << 8) |
                              static_cast<std::uint32_t>(bytes[at + 3]);
    return std::bit_cast<float>(raw);
}

constexpr Orientation kIdentity{1.0F, 0.0F, 0.0F, 0.0F};

}  // namespace

std::uint16_t viture_crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        // The upper CRC byte combined with the input byte selects the entry, while the lower byte
        // moves up.
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
    }
    return crc;
}

VitureCommandReport build_viture_command(std::uint16_t command_id, std::uint8_t data) {
    VitureCommandReport report{};
    // Skips the report number, which stays 0, so the offsets count from the start of the packet
    // just as they do in the parser.
    const std::span<std::uint8_t> packet = std::span(report).subspan(1);
    packet[0] = 0xFF;
    packet[1] = 0xFE;
    write_u16_le(packet, kLengthOffset, kCommandLength);
    write_u16_le(packet, kCommandIdOffset, command_id);
    packet[kDataOffset] = data;
    // Has to come last, as the CRC covers the 15 bytes from the length field through the data
    // byte, offsets 4 to 18.
    write_u16_le(packet, kCrcOffset,
                 viture_crc16(packet.subspan(kLengthOffset, kCommandLength + 2U)));
    return report;
}

std::optional<VitureResponse> parse_viture_response(std::span<const std::uint8_t> bytes,
                                                    std::size_t buffer_length,
                                                    std::size_t received) {
    received = std::min(received, bytes.size());
    // At least 18 bytes are needed, so the header fields read below lie within what was received.
    if (received <= 17) {
        common_skf::eprintln("parse_response: response too short (length {})", received);
        return std::nullopt;
    }
    const std::uint16_t crc_field = read_u16_le(bytes, kCrcOffset);
    const std::uint16_t length_field = read_u16_le(bytes, kLengthOffset);
    const std::uint16_t command_id = read_u16_le(bytes, kCommandIdOffset);
    // A smaller value would make the subtraction of kLengthOverhead wrap round. Exactly 12 is
    // allowed and means a response without data.
    if (length_field <= 11) {
        common_skf::eprintln("parse_response: payload_len_field {} too small", length_field);
        return std::nullopt;
    }
    // The 6 stands for the four bytes before the length field and the two of the field itself. A
    // length of 13 therefore ends at offset 19, and the CRC range stays inside the buffer.
    if (std::size_t{length_field} + 6 > buffer_length || buffer_length > bytes.size()) {
        return std::nullopt;
    }
    const std::uint16_t crc = viture_crc16(bytes.subspan(kLengthOffset, length_field + 2U));
    VitureResponse response{{}, command_id, crc == crc_field};
    if (!response.crc_valid) {
        common_skf::eprintln(
            "parse_response: CRC mismatch. Expected {:04X}, Got {:04X} for CmdID {:04X}", crc,
            crc_field, command_id);
    }
    const std::size_t data_length = length_field - kLengthOverhead;
    if (data_length == 0) {
        return response;
    }
    // The buffer may be longer than what arrived, so the data are checked against the received
    // count as well. A length field of 48 means 36 data bytes and needs 54 received bytes.
    if (data_length > kMaxData || received < data_length + kDataOffset) {
        common_skf::eprintln(
            "parse_response: data_len {} inconsistent with total_rsp_len {} or packet size",
            data_length, received);
        return std::nullopt;
    }
    const auto data = bytes.subspan(kDataOffset, data_length);
    response.data.assign(data.begin(), data.end());
    return response;
}

Orientation viture_euler_to_quaternion(float e0, float e1, float e2) {
    // Degrees to radians, then halved, because a quaternion is built from half angles: 90 degrees
    // become about 0.785.
    const float h0 = e0 * 0.017453292F * 0.5F;
    const float h1 = e1 * 0.017453292F * 0.5F;
    const float h2 = e2 * 0.017453292F * 0.5F;
    const float s0 = std::sin(h0);
    const float c0 = std::cos(h0);
    const float s1 = std::sin(h1);
    const float c1 = std::cos(h1);
    const float s2 = std::sin(h2);
    const float c2 = std::cos(h2);
    const float w = c0 * c1 * c2 - s0 * s1 * s2;
    const float x = s0 * c1 * c2 - c0 * s1 * s2;
    const float y = s0 * c1 * s2 + c0 * s1 * c2;
    const float z = c0 * c1 * s2 + s0 * s1 * c2;
    const float squares = w * w + x * x + y * y + z * z;
    const float n = std::sqrt(squares);
    // NaN needs its own test, since comparing it with 0.001 yields false and would let it through.
    if (n < 0.001F || std::isnan(squares)) {
        common_skf::println(
            "Invalid quaternion magnitude from Euler angles: {:.6f}, using identity", n);
        return kIdentity;
    }
    return Orientation{w / n, x / n, y / n, z / n};
}

Orientation viture_pitch_corrected(const Orientation& q, float theta) {
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The product of the rotation (c, 0, s, 0) and q, with the rotation on the left; the order
    // matters, as quaternion products do not commute.
    const Orientation p{c * q.w - s * q.y, c * q.x + s * q.z, c * q.y + s * q.w, c * q.z - s * q.x};
    const float m = std::sqrt(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z);
    // Written so that a NaN magnitude also falls back to the identity. An
    // infinite one does too: components too large to square would all
    // divide down to zero, and the event must carry a unit quaternion.
    if (!(m > 0.001F) || std::isinf(m)) {
        return kIdentity;
    }
    return Orientation{p.w / m, p.x / m, p.y / m, p.z / m};
}

std::optional<Orientation> viture_sensor_orientation(std::span<const std::uint8_t> data) {
    // The longer form must be tested first, because 36 bytes would also satisfy the test for Euler
    // angles. The quaternion occupies bytes 20 to 35 in the order w, x, y, z.
    if (data.size() >= 36) {
        return Orientation{read_f32_be(data, 20), read_f32_be(data, 24), read_f32_be(data, 28),
                           read_f32_be(data, 32)};
    }
    if (data.size() >= 12) {
        return viture_euler_to_quaternion(read_f32_be(data, 0), read_f32_be(data, 4),
                                          read_f32_be(data, 8));
    }
    return std::nullopt;
}

// The angles are half of the correction: 0.05235988 is 3 degrees, so the view turns by 6. An
// unknown product gets angle 0, which leaves the orientation merely normalised.
VitureModel viture_model(std::uint16_t product_id) {
    switch (product_id) {
        case 0x1011:
        case 0x1013:
        case 0x1017:
            return {"Viture One", 0.05235988F};
        case 0x1015:
        case 0x101B:
            return {"Viture One Lite", 0.05235988F};
        case 0x1019:
        case 0x101D:
            return {"Viture Pro", 0.02617994F};
        case 0x1131:
            return {"Viture Luma", -0.0741765F};
        case 0x1121:
        case 0x1141:
            return {"Viture Luma Pro", -0.0741765F};
        default:
            return {"Viture", 0.0F};
    }
}

}  // namespace glasses_drivers
