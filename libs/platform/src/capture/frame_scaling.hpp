#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/captured_frame.hpp"

namespace platform {

/// Scales four-byte-a-pixel pictures (rows without padding) of one size to
/// another with bilinear filtering, each byte of a pixel on its own. The
/// sample positions are worked out once, so scaling a frame allocates
/// nothing.
class BilinearScaler {
  public:
    /// Every size at least 1.
    BilinearScaler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                   std::uint32_t to_height);

    /// `from` holds at least from_width x from_height pixels, `to` at least
    /// to_width x to_height.
    void scale(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) const;
    /// Only the output rows given, the others of `to` left as they are.
    void scale(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
               FrameRows rows) const;
    /// The output rows whose samples take from these source rows.
    FrameRows rows_from(FrameRows source) const;
    /// The output pixels whose samples take from this source rectangle.
    FrameArea area_from(FrameArea source) const;

  private:
    // A sample between two source pixels: the one before it, the one after
    // it, and the weight of the one after in 16.16 fixed point.
    struct Tap {
        std::uint32_t index;
        std::uint32_t next;
        std::uint32_t weight;
    };
    static std::vector<Tap> taps(std::uint32_t from, std::uint32_t to);
    /// The outputs whose taps reach into [first, first + count).
    static FrameRows reached(const std::vector<Tap>& taps, FrameRows source);

    std::uint32_t from_width_;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
};

}  // namespace platform
