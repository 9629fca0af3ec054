#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "glasses_drivers/glasses_error.hpp"
#include "glasses_drivers/glasses_event.hpp"

namespace glasses_drivers {

template <typename T>
using GlassesResult = tl::expected<T, GlassesError>;

/// Index 0 to 4 of the glasses' display mode; its meaning belongs to the
/// drivers that support display modes.
using DisplayMode = std::uint8_t;

/// One opened pair of glasses. Destroying the object releases the device
/// (each driver documents what it sends on release). Used by one thread at a
/// time.
class Glasses {
  public:
    virtual ~Glasses() = default;
    Glasses() = default;
    Glasses(const Glasses&) = delete;
    Glasses& operator=(const Glasses&) = delete;

    [[nodiscard]] virtual GlassesResult<std::string> serial_number() = 0;
    /// Blocks at most for the driver's read time-out.
    [[nodiscard]] virtual GlassesResult<GlassesEvent> next_event() = 0;
    [[nodiscard]] virtual GlassesResult<DisplayMode> current_display_mode() = 0;
    [[nodiscard]] virtual GlassesResult<void> change_display_mode(DisplayMode mode) = 0;
    /// The product name; a fixed text that lives as long as the program.
    [[nodiscard]] virtual std::string_view model_name() const = 0;
};

using GlassesPtr = std::unique_ptr<Glasses>;

}  // namespace glasses_drivers
