#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform::x11 {

/// RandR positions are 16-bit.
constexpr bool fits_randr_position(std::int64_t value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

struct ScreenSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const ScreenSize&) const = default;
};

/// What the screen may be, as the server says.
struct ScreenLimits {
    ScreenSize min;
    ScreenSize max;
};

/// An enabled CRTC where it is now, with its size on the screen.
struct CrtcNow {
    std::uint32_t crtc = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Corner {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Corner&) const = default;
};

/// A rectangle on the screen that no CRTC drives (a monitor without an
/// output): the screen keeps it when it shrinks.
struct ScreenArea {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct CrtcMove {
    std::uint32_t crtc = 0;
    Corner from;
    Corner to;
    bool operator==(const CrtcMove&) const = default;
};

/// The requests that move the CRTCs to a new layout: the screen first grows
/// to hold both layouts, the CRTCs move, then the screen takes its final size.
struct CrtcLayoutPlan {
    ScreenSize found;
    ScreenSize grown;
    ScreenSize final_size;
    std::vector<CrtcMove> moves;
    bool operator==(const CrtcLayoutPlan&) const = default;
};

/// Plans the layout of `crtcs` with the `staged` corners (by CRTC) in place
/// of their own. X screen coordinates start at 0, so a layout reaching into
/// negative coordinates is shifted as a whole until it does not. The screen
/// follows the layout's extent only when that extent changes (the screen may
/// hold room for monitors without an output, which a move that keeps the
/// extent keeps), and never shrinks past one of `kept` areas. Fails when a
/// staged CRTC is not among `crtcs` or the layout does not fit the limits.
[[nodiscard]] tl::expected<CrtcLayoutPlan, PlatformError> plan_crtc_layout(
    std::span<const CrtcNow> crtcs, const std::map<std::uint32_t, Corner>& staged,
    std::span<const ScreenArea> kept, ScreenSize screen, const ScreenLimits& limits);

/// The server's side of carrying out a plan; each call is false when the
/// server refuses it.
class CrtcLayoutTarget {
  public:
    virtual ~CrtcLayoutTarget() = default;
    [[nodiscard]] virtual bool set_screen_size(ScreenSize size) = 0;
    [[nodiscard]] virtual bool set_crtc_position(std::uint32_t crtc, Corner corner) = 0;
};

/// Carries out `plan` all or nothing: when the server refuses a request,
/// the CRTCs already moved go back and the screen takes its size found again,
/// then the refusal is returned.
[[nodiscard]] tl::expected<void, PlatformError> carry_out(const CrtcLayoutPlan& plan,
                                                          CrtcLayoutTarget& target);

}  // namespace platform::x11
