#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The painter's paint number, stamped into LEFT as the colour the paint
// fills with: paint n fills with n times an odd step (modulo 2^24), one
// colour per paint, so a capture's picture says which paint it shows from
// the pixels of one request, never half of two. It is read at both ends of
// a strip down the left edge of every scene's painted area (the region's),
// away from the pointer's path over LEFT's middle: a picture whose ends
// differ holds no whole paint.

namespace bench {

struct PaintStamp {
    static constexpr int kLeft = 200;
    static constexpr int kTop = 200;
    static constexpr int kWidth = 2;  ///< what a grab of the strip alone takes
    static constexpr int kHeight = 360;
    /// Paint numbers are stamped modulo this.
    static constexpr std::uint32_t kCodes = 1u << 24;
    /// The numbers each painter has, from its first on: 18 minutes of
    /// paints at 60 Hz.
    static constexpr std::uint32_t kCodesEach = 1u << 16;
    static constexpr std::uint32_t kStep = 0x010203;
    /// kStep's inverse modulo kCodes: a colour times it is the number again.
    static constexpr std::uint32_t kInverse = 0xa138ab;
};
static_assert(PaintStamp::kStep * PaintStamp::kInverse % PaintStamp::kCodes == 1);

/// The 0x00RRGGBB colour that paint number `code` fills with.
constexpr std::uint32_t stamp_colour(std::uint32_t code) {
    return code * PaintStamp::kStep % PaintStamp::kCodes;
}

/// The code stamped into a picture of four-byte blue, green, red, unused
/// pixels, `stride` bytes a row, whose strip's top pixel is at `strip`;
/// none when the strip's ends differ.
inline std::optional<std::uint32_t> read_stamp(const std::uint8_t* strip, std::size_t stride) {
    const auto colour = [](const std::uint8_t* p) {
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    };
    const std::uint32_t top = colour(strip);
    if (colour(strip + static_cast<std::size_t>(PaintStamp::kHeight - 1) * stride) != top) {
        return std::nullopt;
    }
    return top * PaintStamp::kInverse % PaintStamp::kCodes;
}

/// Where the strip starts in a picture of LEFT, `width` pixels a row, four
/// bytes a pixel.
inline const std::uint8_t* stamp_in_monitor(const std::uint8_t* picture, std::size_t width) {
    return picture + (static_cast<std::size_t>(PaintStamp::kTop) * width + PaintStamp::kLeft) * 4;
}

}  // namespace bench
