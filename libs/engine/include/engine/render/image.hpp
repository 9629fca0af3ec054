#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/asset.hpp"

namespace engine {

enum class ImageFormat : std::uint8_t {
    Rgba8UnormSrgb,
    /// Blue, green, red, alpha bytes: what X11 captures deliver.
    Bgra8UnormSrgb,
};

/// A rectangle of an image's pixels, its top-left corner at (x, y).
struct ImageArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageArea&) const = default;
};

/// Pixels lent to an image's next upload: a view of a buffer that `owner`
/// keeps alive (a captured frame still in its capture buffer).
struct LentPixels {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

/// A 2D texture with one mip level (an asset). A modified image (get_mut)
/// is uploaded in the next frame: its changed area, or whole.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageFormat format = ImageFormat::Rgba8UnormSrgb;
    /// Sample alpha as 1 whatever the fourth byte holds (X11 leaves it unused).
    bool opaque = false;
    std::vector<std::uint8_t> data;
    /// With `data` empty: every pixel is these four bytes, kept as the
    /// colour alone, so that a plain image of a monitor's size holds no
    /// buffer and its texture is cleared rather than uploaded.
    std::optional<std::array<std::uint8_t, 4>> fill;
    std::string label;
    /// Uploaded in place of `data`, which keeps what it had, so that a
    /// picture reaches the texture without a copy; the renderer lets go of
    /// them (and of changed_area) once uploaded.
    std::optional<LentPixels> lent;
    /// The pixels that differ from the texture lie in this area; none: any
    /// may. A texture of another size is uploaded whole.
    std::optional<ImageArea> changed_area;

    /// What the next upload reads: the lent bytes, else `data`.
    std::span<const std::uint8_t> pixels() const {
        return lent ? lent->bytes : std::span<const std::uint8_t>(data);
    }

    /// What the next upload clears the texture to in place of pixels: the
    /// fill, when neither lent bytes nor `data` are there.
    std::optional<std::array<std::uint8_t, 4>> cleared_to() const {
        return lent || !data.empty() ? std::nullopt : fill;
    }

    /// Every pixel set to the four bytes, in the format's byte order (a fill).
    static Image filled(std::uint32_t width, std::uint32_t height, ImageFormat format,
                        const std::uint8_t (&pixel)[4]);
};

}  // namespace engine
