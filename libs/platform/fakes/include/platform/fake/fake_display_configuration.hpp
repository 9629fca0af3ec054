#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_configuration.hpp"

namespace platform::fake {

/// A scripted display device and how the fake answers for it.
struct FakeDisplay {
    DisplayDevice device;
    /// nullopt: reading the current mode fails.
    std::optional<DisplayMode> mode = DisplayMode{};
    DisplayChangeResult stage_result = DisplayChangeResult::Successful;
};

/// An in-memory desktop: staged positions move the scripted modes only when
/// apply() succeeds. Every call is recorded as one line, e.g.
/// "stage DISPLAY1 (0, 0)", "apply", "discard".
class FakeDisplayConfiguration final : public DisplayConfiguration {
  public:
    explicit FakeDisplayConfiguration(std::vector<FakeDisplay> displays = {});

    void set_apply_result(DisplayChangeResult result) { apply_result_ = result; }
    const std::vector<std::string>& calls() const { return calls_; }
    /// The device's mode as the desktop has it now; nullopt for an unknown
    /// device or one whose mode cannot be read.
    std::optional<DisplayMode> mode(std::string_view device_name) const;

    [[nodiscard]] std::vector<DisplayDevice> devices() override;
    [[nodiscard]] tl::expected<DisplayMode, PlatformError> current_mode(
        std::string_view device_name) override;
    [[nodiscard]] DisplayChangeResult stage_position(std::string_view device_name, std::int32_t x,
                                                     std::int32_t y) override;
    [[nodiscard]] DisplayChangeResult apply() override;
    void discard_staged() override;

  private:
    FakeDisplay* find(std::string_view device_name);
    const FakeDisplay* find(std::string_view device_name) const;

    std::vector<FakeDisplay> displays_;
    std::map<std::string, DisplayMode, std::less<>> staged_;
    DisplayChangeResult apply_result_ = DisplayChangeResult::Successful;
    std::vector<std::string> calls_;
};

}  // namespace platform::fake
