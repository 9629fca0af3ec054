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

    /// The rows from the higher first row to the lower last row of both.
    FrameRows joined(FrameRows other) const;
    bool operator==(const FrameRows&) const = default;
};

/// Joined rows, where none (every row) wins.
std::optional<FrameRows> joined(std::optional<FrameRows> a, std::optional<FrameRows> b);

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
    /// The rows that differ from the display's frame before; none: every
    /// row may.
    std::optional<FrameRows> changed_rows() const { return changed_rows_; }
    void set_changed_rows(std::optional<FrameRows> rows) { changed_rows_ = rows; }

  private:
    PixelKind kind_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t size_ = 0;
    std::optional<FrameRows> changed_rows_;
    std::variant<BufferLease, std::vector<std::uint8_t>> storage_;
};

}  // namespace platform
