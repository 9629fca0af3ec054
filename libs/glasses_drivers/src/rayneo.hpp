#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/hid.hpp"
#include "platform/clock.hpp"
#include "rayneo_filters.hpp"

namespace glasses_drivers {

inline constexpr std::uint16_t kRayNeoVendorId = 0x1BBB;
inline constexpr std::uint16_t kRayNeoProductId = 0xAF50;

/// The raw fields of a sensor report, or nullopt when the report is not one
/// (fewer than 36 bytes received, or byte 1 not 0x65).
struct RayNeoReport {
    Vec3 accelerometer;
    Vec3 gyroscope;  ///< degrees per second, the glasses' axes
    Vec3 angles;     ///< degrees; the third is 0 in reports under 40 bytes
    bool operator==(const RayNeoReport&) const = default;
};
[[nodiscard]] std::optional<RayNeoReport> parse_rayneo_report(std::span<const std::uint8_t> report,
                                                              std::size_t received);

/// RayNeo glasses: one HID device, told 0 and 1 at opening and 2 at release.
/// Events are ImuSampleWithMag stamped with the host's clock, smoothed by
/// the filters; the magnetometer carries the glasses' own angles in radians.
class RayNeo final : public Glasses {
  public:
    RayNeo(HidDevicePtr device, platform::Clock& clock);
    ~RayNeo() override;

    [[nodiscard]] GlassesResult<std::string> serial_number() override { return std::string("-"); }
    [[nodiscard]] GlassesResult<GlassesEvent> next_event() override;
    [[nodiscard]] GlassesResult<DisplayMode> current_display_mode() override {
        return DisplayMode{0};
    }
    [[nodiscard]] GlassesResult<void> change_display_mode(DisplayMode /*mode*/) override {
        return {};
    }
    [[nodiscard]] std::string_view model_name() const override { return "RayNeo"; }

    [[nodiscard]] GlassesResult<void> send_command(std::uint8_t value);

  private:
    AccelerometerFilter accelerometer_;
    GyroLowPass gyroscope_;
    HidDevicePtr device_;
    platform::Clock& clock_;
};

}  // namespace glasses_drivers
