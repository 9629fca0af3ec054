#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/frame_buffer_pool.hpp"

namespace platform {

/// Byte order of a frame's pixels.
enum class PixelKind : std::uint8_t {
    /// Blue, green, red and an unused byte: what X11 delivers.
    Bgrx,
    /// Blue, green, red, alpha: the screen texture's own layout.
    Bgra,
    /// Red, green, blue, alpha.
    Rgba,
    /// Blue, green, red; three bytes a pixel.
    Bgr,
    Rgb,
    Rgbx,
    Xbgr,
    /// Planar luma and chroma.
    Yuv,
};

std::string_view pixel_kind_name(PixelKind kind);

/// Rows first to first + count - 1 of a frame, top to bottom.
struct FrameRows {
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    bool operator==(const FrameRows&) const = default;
};

/// A rectangle of a frame's pixels.
struct FrameArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    /// The smallest rectangle holding both; an empty one adds nothing.
    FrameArea joined(FrameArea other) const;
    bool operator==(const FrameArea&) const = default;
};

/// Joined areas, where none (the whole frame) wins.
std::optional<FrameArea> joined(std::optional<FrameArea> a, std::optional<FrameArea> b);

/// One captured picture, rows top to bottom without padding. Its bytes live
/// in a pool buffer lent by the capturer (given back when the frame is
/// destroyed) or in a buffer of its own.
class CapturedFrame {
  public:
    CapturedFrame(PixelKind kind, std::uint32_t width, std::uint32_t height, BufferLease lease,
                  std::size_t size);
    CapturedFrame(PixelKind kind, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint8_t> bytes);

    PixelKind kind() const { return kind_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> bytes() const;
    std::span<std::uint8_t> mutable_bytes();
    /// The pixels that differ from the display's frame before, within the
    /// area; none: every pixel may.
    std::optional<FrameArea> changed_area() const { return changed_area_; }
    void set_changed_area(std::optional<FrameArea> area) { changed_area_ = area; }

  private:
    PixelKind kind_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t size_ = 0;
    std::optional<FrameArea> changed_area_;
    std::variant<BufferLease, std::vector<std::uint8_t>> storage_;
};

}  // namespace platform
