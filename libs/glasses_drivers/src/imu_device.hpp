#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common_skf/json_value.hpp"
#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/hid.hpp"

namespace glasses_drivers {

inline constexpr std::uint8_t kXrealImuStreamSwitch = 0x19;
inline constexpr std::uint8_t kXrealImuConfigLength = 0x14;
inline constexpr std::uint8_t kXrealImuConfigPiece = 0x15;

/// A sensor command report: the report id 0x00, then 64 bytes.
inline constexpr std::size_t kXrealImuCommandSize = 65;
/// Sensor answers and sensor reports are read into buffers of these sizes.
inline constexpr std::size_t kXrealImuAnswerSize = 64;
inline constexpr std::size_t kXrealImuReportSize = 128;
/// The configuration is read in pieces of at most 56 bytes; a longer
/// document than this is taken as a broken length rather than read for
/// minutes.
inline constexpr std::uint32_t kXrealMaxConfigLength = 1U << 20;

/// Sensor biases as the configuration gives them, components 0 to 2.
struct XrealImuBiases {
    std::array<float, 3> accelerometer{};
    std::array<float, 3> gyroscope{};
    bool operator==(const XrealImuBiases&) const = default;
};

/// The report for sensor command `command` with at most one data byte (more
/// is cut off).
[[nodiscard]] std::array<std::uint8_t, kXrealImuCommandSize> build_xreal_imu_command(
    std::uint8_t command, std::span<const std::uint8_t> data);

/// The payload of a sensor command answer (0xAA, length field 3 to 59),
/// absent for any other report. `report` is the zero-filled read buffer.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> xreal_imu_answer_payload(
    std::span<const std::uint8_t> report);

/// The sample of a sensor report (first bytes 0x01 0x02), absent for any
/// other report or one too short to hold every field. `report` holds the
/// bytes read.
[[nodiscard]] std::optional<ImuSample> parse_xreal_imu_report(std::span<const std::uint8_t> report,
                                                              const XrealImuBiases& biases);

/// The configuration text as a JSON tree: Other("Invalid glasses config (not
/// utf-8)") or Other("Invalid glasses config format (JSON parse error)").
[[nodiscard]] GlassesResult<common_skf::JsonValue> parse_xreal_imu_config(
    std::span<const std::uint8_t> text);

/// The biases of "IMU" → "device_1", zero where the document lacks them;
/// prints the warnings and the biases found.
[[nodiscard]] XrealImuBiases xreal_imu_biases_from_config(const common_skf::JsonValue& config);

/// The XREAL Air sensor interface: command exchanges and sensor reports.
class XrealImuDevice {
  public:
    explicit XrealImuDevice(HidDevicePtr device) : device_(std::move(device)) {}

    /// Writes a command and waits for its answer among the next
    /// kMaxExchangeReads reports, skipping the others. Returns the answer's
    /// payload.
    [[nodiscard]] GlassesResult<std::vector<std::uint8_t>> command(
        std::uint8_t command, std::span<const std::uint8_t> data = {});

    /// Reads the configuration document (stream switch 0, its length, its
    /// pieces) and keeps it with the biases it gives. Returns the failure
    /// that ended reading; the biases then stay zero.
    [[nodiscard]] GlassesResult<void> read_config();

    /// Reads sensor reports until one is a sample: HidError on a failed
    /// read, PacketTimeout when none arrives within 250 ms.
    [[nodiscard]] GlassesResult<ImuSample> next_sample();

  private:
    HidDevicePtr device_;
    std::optional<common_skf::JsonValue> config_;
    XrealImuBiases biases_;
};

}  // namespace glasses_drivers
