#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "glasses_drivers/glasses_event.hpp"

namespace glasses_drivers {

/// Viture command and response packets: FF FE, a CRC-16 at offset 2 over the
/// length field and what it counts, the length at 4, the command id at 14 and
/// the data from 18; numbers little-endian.
inline constexpr std::size_t kViturePacketSize = 64;
using VitureCommandReport = std::array<std::uint8_t, kViturePacketSize + 1>;

inline constexpr std::uint16_t kVitureImuStreamCommand = 0x15;
inline constexpr std::uint16_t kVitureImuFrequencyCommand = 0x18;

/// CRC-16 with polynomial 0x1021, most significant bit first, initial value
/// 0 and no final XOR (CRC-16/XMODEM).
[[nodiscard]] std::uint16_t viture_crc16(std::span<const std::uint8_t> bytes);

/// The 65-byte output report: report number 0, then the command packet.
[[nodiscard]] VitureCommandReport build_viture_command(std::uint16_t command_id, std::uint8_t data);

struct VitureResponse {
    std::vector<std::uint8_t> data;
    std::uint16_t command_id = 0;
    bool crc_valid = false;
    bool operator==(const VitureResponse&) const = default;
};

/// Reads a response from the first `received` bytes of `bytes`, of which the
/// first `buffer_length` may be looked at. Prints on standard error why a
/// response is refused, and a CRC mismatch (the response is still returned).
[[nodiscard]] std::optional<VitureResponse> parse_viture_response(
    std::span<const std::uint8_t> bytes, std::size_t buffer_length, std::size_t received);

/// The orientation a sensor packet's data carry (a quaternion from 36 bytes
/// on, Euler angles in degrees from 12), or nullopt for shorter data. Not
/// yet corrected for the model's pitch.
[[nodiscard]] std::optional<Orientation> viture_sensor_orientation(
    std::span<const std::uint8_t> data);

/// Euler angles in degrees to a unit quaternion; the identity (after a
/// message on standard output) when the result has no usable magnitude.
[[nodiscard]] Orientation viture_euler_to_quaternion(float e0, float e1, float e2);

/// The model's fixed pitch correction: a rotation by 2θ about y, then
/// normalised; the identity when the result degenerates.
[[nodiscard]] Orientation viture_pitch_corrected(const Orientation& q, float theta);

struct VitureModel {
    std::string_view name;
    float pitch_half_angle = 0.0F;  ///< θ, radians
};

/// The model by the product id of the command interface.
[[nodiscard]] VitureModel viture_model(std::uint16_t product_id);

}  // namespace glasses_drivers
