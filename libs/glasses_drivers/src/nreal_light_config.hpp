#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common_skf/json_value.hpp"
#include "glasses_drivers/glasses.hpp"

namespace glasses_drivers {

/// The Nreal Light's configuration text, collected chunk by chunk from the
/// acknowledgements of the IMU device's configuration command. Bounded, so a
/// device that never ends the text cannot make opening grow without limit.
class NrealConfigText {
  public:
    static constexpr std::size_t kMaxChunks = 1024;
    static constexpr std::size_t kMaxBytes = 1024 * 1024;
    /// Bytes 3 to 127 of the 128-byte acknowledgement.
    static constexpr std::size_t kMaxChunkLength = 125;

    /// Takes the chunk an acknowledgement carries. Returns false once the
    /// acknowledgement ends the text (byte 1 is not 1); fails with
    /// Other("Invalid glasses config chunk") on a chunk that runs past the
    /// report or past the bounds.
    [[nodiscard]] GlassesResult<bool> add(std::span<const std::uint8_t> ack);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return text_; }

  private:
    std::vector<std::uint8_t> text_;
    std::size_t chunks_ = 0;
};

/// Finds the JSON document in the configuration text: it follows a start
/// token 0A 0A '{' at offset 40 or later and ends before the next two line
/// feeds; a later start token replaces an earlier document.
[[nodiscard]] GlassesResult<common_skf::JsonValue> find_nreal_config(
    std::span<const std::uint8_t> text);

struct NrealBiases {
    Vec3 accelerometer;
    Vec3 gyroscope;
    bool operator==(const NrealBiases&) const = default;
};

/// IMU.device_1.accel_bias and gyro_bias, three numbers each; Other("Invalid
/// glasses config format (missing biases)") when either is absent or short.
[[nodiscard]] GlassesResult<NrealBiases> read_nreal_biases(const common_skf::JsonValue& config);

}  // namespace glasses_drivers
