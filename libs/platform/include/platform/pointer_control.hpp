#pragma once

#include <cstdint>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// A point in desktop pixels.
struct DesktopPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DesktopPoint&) const = default;
};

/// Moves the system's mouse pointer. Used on one thread only.
class PointerControl {
  public:
    virtual ~PointerControl() = default;

    /// The virtual desktop's top-left corner in monitor coordinates.
    virtual DesktopPoint virtual_desktop_origin() = 0;

    /// Puts the pointer on the pixel at (x, y) counted from the virtual
    /// desktop's top-left corner; no button is pressed. Once this returns,
    /// every other client of the window system sees the new position.
    [[nodiscard]] virtual tl::expected<void, PlatformError> move_to(std::int32_t x,
                                                                    std::int32_t y) = 0;

    /// Moves the pointer by (dx, dy) pixels from where it is now, dx to the
    /// right and dy downwards, in whole-desktop pixels with no pointer
    /// acceleration; the result is clamped to the virtual desktop. Once this
    /// returns, every other client sees the new position.
    [[nodiscard]] virtual tl::expected<void, PlatformError> move_by(std::int32_t dx,
                                                                    std::int32_t dy) = 0;
};

}  // namespace platform
