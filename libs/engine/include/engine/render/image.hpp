#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/asset.hpp"

namespace engine {

enum class ImageFormat : std::uint8_t {
    Rgba8UnormSrgb,
    /// Blue, green, red, alpha bytes: what X11 captures deliver.
    Bgra8UnormSrgb,
};

/// A 2D texture with one mip level (an asset). A modified image (get_mut)
/// is uploaded whole in the next frame.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageFormat format = ImageFormat::Rgba8UnormSrgb;
    /// Sample alpha as 1 whatever the fourth byte holds (X11 leaves it unused).
    bool opaque = false;
    std::vector<std::uint8_t> data;
    std::string label;

    /// Every pixel set to the four bytes, in the format's byte order.
    static Image filled(std::uint32_t width, std::uint32_t height, ImageFormat format,
                        const std::uint8_t (&pixel)[4]);
};

}  // namespace engine
