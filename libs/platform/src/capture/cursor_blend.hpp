#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/captured_frame.hpp"

namespace platform {

/// A cursor picture: premultiplied alpha, red, green, blue in one 32-bit
/// value a pixel (the XFixes layout), rows without padding.
struct CursorImage {
    std::span<const std::uint32_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// Draws the cursor over a BGRx frame (rows without padding) with its
/// top-left corner at (left, top) in frame pixels; the parts outside the
/// frame are cut off, and so are those outside `only` when given (the
/// pixels a read just wrote, where no cursor is drawn yet). The frame's
/// fourth bytes stay as they are.
void blend_cursor(std::span<std::uint8_t> frame, std::uint32_t frame_width,
                  std::uint32_t frame_height, const CursorImage& cursor, std::int64_t left,
                  std::int64_t top, std::optional<FrameArea> only = std::nullopt);

}  // namespace platform
