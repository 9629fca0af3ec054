#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

namespace engine {

/// A colour in sRGB encoding with straight alpha, all in 0..1.
struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    static constexpr Color srgb(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
    static constexpr Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                   std::uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    static constexpr Color white() { return {}; }
    static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    /// Linear-light components for shading into an sRGB framebuffer.
    glm::vec4 to_linear() const;
    bool operator==(const Color&) const = default;
};

}  // namespace engine
