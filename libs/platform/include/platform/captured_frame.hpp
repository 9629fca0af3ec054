#pragma once

#include <cstdint>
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

  private:
    PixelKind kind_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t size_ = 0;
    std::variant<BufferLease, std::vector<std::uint8_t>> storage_;
};

}  // namespace platform
