#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The painter's paint number, stamped into LEFT with each paint as a row of
// black or white blocks, the number's bits then their complement, so that a
// capture's picture says which paint it shows and a picture without a whole
// stamp reads as none. The stamp sits inside every scene's painted area (the
// region's top left) and away from the pointer's path over LEFT's middle.

namespace bench {

struct PaintStamp {
    static constexpr int kBits = 16;
    static constexpr int kBlocks = 2 * kBits;  ///< the bits, then their complement
    static constexpr int kBlock = 8;           ///< pixels a block side
    static constexpr int kLeft = 200;
    static constexpr int kTop = 200;
    static constexpr int kWidth = kBlocks * kBlock;
    static constexpr int kHeight = kBlock;
    /// Paint numbers are stamped modulo this.
    static constexpr std::uint32_t kCodes = 1u << kBits;
};

/// The blocks' bits of `code`: the code, then its complement above it.
inline std::uint32_t stamp_blocks(std::uint32_t code) {
    code &= PaintStamp::kCodes - 1;
    return code | (~code & (PaintStamp::kCodes - 1)) << PaintStamp::kBits;
}

/// The stamp of paint number `code` as 0x00RRGGBB pixels, rows top to
/// bottom: block i from the left is white for a 1 in bit i of its blocks.
inline void stamp_pixels(std::uint32_t code, std::vector<std::uint32_t>& pixels) {
    const std::uint32_t blocks = stamp_blocks(code);
    pixels.resize(static_cast<std::size_t>(PaintStamp::kWidth) * PaintStamp::kHeight);
    for (int row = 0; row < PaintStamp::kHeight; ++row) {
        for (int column = 0; column < PaintStamp::kWidth; ++column) {
            const bool on = (blocks >> (column / PaintStamp::kBlock)) & 1u;
            pixels[static_cast<std::size_t>(row * PaintStamp::kWidth + column)] =
                on ? 0xffffffu : 0u;
        }
    }
}

/// The code stamped into a picture of four-byte pixels (any order of the
/// colours: black and white read the same), `stride` bytes a row, whose
/// stamp's top left pixel is at `stamp`; none when the picture holds no
/// whole stamp. Each block is read at its middle.
inline std::optional<std::uint32_t> read_stamp(const std::uint8_t* stamp, std::size_t stride) {
    std::uint32_t blocks = 0;
    constexpr int middle = PaintStamp::kBlock / 2;
    for (int block = 0; block < PaintStamp::kBlocks; ++block) {
        const std::uint8_t* p = stamp + static_cast<std::size_t>(middle) * stride +
                                static_cast<std::size_t>(block * PaintStamp::kBlock + middle) * 4;
        if (p[0] + p[1] + p[2] > 3 * 128) {
            blocks |= 1u << block;
        }
    }
    const std::uint32_t code = blocks & (PaintStamp::kCodes - 1);
    return stamp_blocks(code) == blocks ? std::optional(code) : std::nullopt;
}

/// Where the stamp starts in a picture of LEFT, `width` pixels a row, four
/// bytes a pixel.
inline const std::uint8_t* stamp_in_monitor(const std::uint8_t* picture, std::size_t width) {
    return picture + (static_cast<std::size_t>(PaintStamp::kTop) * width + PaintStamp::kLeft) * 4;
}

}  // namespace bench
