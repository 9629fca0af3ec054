#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common_skf/json_value.hpp"
#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/glasses_env.hpp"
#include "glasses_drivers/hid.hpp"
#include "nreal_light_config.hpp"
#include "nreal_light_mcu_packet.hpp"
#include "platform/clock.hpp"

namespace glasses_drivers {

inline constexpr std::uint16_t kNrealMcuVendorId = 0x0486;
inline constexpr std::uint16_t kNrealMcuProductId = 0x573C;
inline constexpr std::uint16_t kNrealImuVendorId = 0x05A9;
inline constexpr std::uint16_t kNrealImuProductId = 0x0680;
inline constexpr std::size_t kNrealImuReportSize = 128;

/// The sample of an IMU sensor report (byte 0 is 0x01), with the biases
/// taken out. The report must hold 128 bytes.
[[nodiscard]] ImuSample nreal_imu_sample(std::span<const std::uint8_t> report,
                                         const NrealBiases& biases);

/// Nreal Light glasses: an MCU device speaking framed text commands and an
/// IMU device streaming sensor reports. Release closes both devices and
/// sends nothing.
class NrealLight final : public Glasses {
  public:
    NrealLight(HidDevicePtr mcu, HidDevicePtr imu, common_skf::JsonValue config, NrealBiases biases,
               platform::Clock& clock);
    ~NrealLight() override;

    [[nodiscard]] GlassesResult<std::string> serial_number() override;
    [[nodiscard]] GlassesResult<GlassesEvent> next_event() override;
    [[nodiscard]] GlassesResult<DisplayMode> current_display_mode() override;
    [[nodiscard]] GlassesResult<void> change_display_mode(DisplayMode mode) override;
    [[nodiscard]] std::string_view model_name() const override { return "Nreal Light"; }

    /// Sends a command and waits for its answer (c0 one higher, same c1);
    /// other packets that arrive meanwhile are queued for next_event.
    [[nodiscard]] GlassesResult<std::string> run_command(char c0, char c1, std::string_view data);

  private:
    /// nullopt when no report arrived within `timeout_ms`.
    [[nodiscard]] GlassesResult<std::optional<McuPacket>> read_mcu_packet(int timeout_ms);
    [[nodiscard]] GlassesResult<void> send_heartbeat_when_due();

    platform::Clock& clock_;
    HidDevicePtr mcu_;
    HidDevicePtr imu_;
    std::deque<McuPacket> pending_;
    std::chrono::steady_clock::time_point last_heartbeat_;
    common_skf::JsonValue config_;
    NrealBiases biases_;
};

/// Sends one IMU-device command and returns its 128-byte acknowledgement.
[[nodiscard]] GlassesResult<std::array<std::uint8_t, kNrealImuReportSize>> nreal_imu_command(
    HidDevice& imu, std::uint8_t command, std::uint8_t data);

}  // namespace glasses_drivers
