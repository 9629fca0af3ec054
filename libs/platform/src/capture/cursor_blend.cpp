/*
 * Composites a cursor onto a frame in place. The cursor, frame and optional clip rectangles are
 * intersected once up front, so the pixel loops index both buffers without further checks. Each
 * pixel is then skipped, copied or mixed by its alpha.
 */
#include "capture/cursor_blend.hpp"

#include <algorithm>
#include <cassert>

namespace platform {

void blend_cursor(std::span<std::uint8_t> frame, std::uint32_t frame_width,
                  std::uint32_t frame_height, const CursorImage& cursor, std::int64_t left,
                  std::int64_t top, std::optional<FrameArea> only) {
    assert(frame.size() >= std::size_t{frame_width} * frame_height * 4);
    assert(cursor.pixels.size() >= std::size_t{cursor.width} * cursor.height);
    const FrameArea clip = only.value_or(FrameArea{0, 0, frame_width, frame_height});
    // Signed 64-bit values let the cursor hang off the left or top edge: with left = -3 and a
    // cursor 16 wide, x runs from 0 to 12 and reading starts at cursor column 3. Without an
    // overlap the loops do not run.
    const std::int64_t x_begin = std::max<std::int64_t>(left, clip.x);
    const std::int64_t y_begin = std::max<std::int64_t>(top, clip.y);
    const std::int64_t x_end = std::min<std::int64_t>(
        {left + cursor.width, frame_width, std::int64_t{clip.x} + clip.width});
    const std::int64_t y_end = std::min<std::int64_t>(
        {top + cursor.height, frame_height, std::int64_t{clip.y} + clip.height});
    for (std::int64_t y = y_begin; y < y_end; ++y) {
        for (std::int64_t x = x_begin; x < x_end; ++x) {
            const std::uint32_t argb =
                cursor.pixels[static_cast<std::size_t>((y - top) * cursor.width + (x - left))];
            const std::uint32_t alpha = argb >> 24;
            if (alpha == 0) {
                continue;
            }
            std::uint8_t* pixel = &frame[static_cast<std::size_t>((y * frame_width + x) * 4)];
            if (alpha == 0xFF) {
                // Most of a cursor: its colour as it is, without the sums.
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = static_cast<std::uint8_t>(argb >> (8 * c));
                }
                continue;
            }
            // Premultiplied: out = cursor + frame * (1 - alpha).
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t source = (argb >> (8 * c)) & 0xFF;
                // Adding 127 rounds to nearest: alpha 128 over 200 gives 25527 / 255 = 100, not
                // 99. The cap below keeps a colour larger than its alpha from wrapping.
                const std::uint32_t kept = (pixel[c] * (255 - alpha) + 127) / 255;
                pixel[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(source + kept, 255));
            }
        }
    }
}

}  // namespace platform
