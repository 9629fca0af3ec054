/*
 * Puts captured frames into the byte order of the screen texture, by passing them through or by
 * copying them pixel by pixel. The capture thread asks shows_in_texture() first and then
 * dereferences the result of to_texture_pixels() unchecked, so both must accept the same kinds.
 */
#include "capture/texture_pixels.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace skyloom {

namespace {

// b, g, r and a are byte offsets within one input pixel, not colour values.
platform::CapturedFrame converted(const platform::CapturedFrame& frame, std::size_t in_size,
                                  std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                  std::optional<std::uint8_t> a) {
    const auto in = frame.bytes();
    // A trailing part of a pixel is dropped: 10 bytes of three-byte pixels make 3 pixels.
    const std::size_t pixels = in.size() / in_size;
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &in[i * in_size];
        out[i * 4 + 0] = p[b];
        out[i * 4 + 1] = p[g];
        out[i * 4 + 2] = p[r];
        out[i * 4 + 3] = a ? p[*a] : 255;
    }
    platform::CapturedFrame result{platform::PixelKind::Bgra, frame.width(), frame.height(),
                                   std::move(out)};
    // Still valid, as no pixel changes its place.
    result.set_changed_area(frame.changed_area());
    return result;
}

}  // namespace

bool shows_in_texture(platform::PixelKind kind) {
    using platform::PixelKind;
    return kind == PixelKind::Bgrx || kind == PixelKind::Bgra || kind == PixelKind::Rgba ||
           kind == PixelKind::Bgr;
}

std::optional<platform::CapturedFrame> to_texture_pixels(platform::CapturedFrame frame) {
    using platform::PixelKind;
    switch (frame.kind()) {
        case PixelKind::Bgrx:
        case PixelKind::Bgra:
            return frame;
        case PixelKind::Rgba:
            // Bytes 10, 20, 30, 40 come out as 30, 20, 10, 40.
            return converted(frame, 4, 2, 1, 0, 3);
        case PixelKind::Bgr:
            return converted(frame, 3, 0, 1, 2, std::nullopt);
        case PixelKind::Rgb:
        case PixelKind::Rgbx:
        case PixelKind::Xbgr:
        case PixelKind::Yuv:
            break;
    }
    return std::nullopt;
}

}  // namespace skyloom
