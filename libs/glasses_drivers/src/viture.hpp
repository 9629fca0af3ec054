#pragma once

#include <string>
#include <string_view>

#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/hid.hpp"
#include "platform/clock.hpp"
#include "viture_protocol.hpp"

namespace glasses_drivers {

inline constexpr std::uint16_t kVitureVendorId = 0x35CA;

/// Viture glasses: commands go to HID interface 1, sensor packets come from
/// interface 0. Release switches the sensor stream off, then closes the
/// command interface and the sensor interface.
class Viture final : public Glasses {
  public:
    Viture(HidDevicePtr command, HidDevicePtr sensor, VitureModel model);
    ~Viture() override;

    [[nodiscard]] GlassesResult<std::string> serial_number() override { return std::string("-"); }
    /// Orientation events; a failed sensor read ends the stream with HidError.
    [[nodiscard]] GlassesResult<GlassesEvent> next_event() override;
    [[nodiscard]] GlassesResult<DisplayMode> current_display_mode() override {
        return DisplayMode{0};
    }
    [[nodiscard]] GlassesResult<void> change_display_mode(DisplayMode /*mode*/) override {
        return {};
    }
    [[nodiscard]] std::string_view model_name() const override { return model_.name; }

    [[nodiscard]] GlassesResult<void> set_imu(bool on);
    /// Sends the sensor-rate command and prints what the glasses answer
    /// (glasses that ignore it are usable all the same).
    [[nodiscard]] GlassesResult<void> set_imu_frequency(platform::Clock& clock);

  private:
    HidDevicePtr command_;
    HidDevicePtr sensor_;
    VitureModel model_;
};

}  // namespace glasses_drivers
