#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace skyloom {

/// A half turn about x (the single-precision result of turning by pi): the
/// screen mesh's image upright, its face toward +z where the camera stands.
inline const glm::quat kScreenBaseRotation{-4.371139e-8f, 1.0f, 0.0f, 0.0f};

/// Gap between a new screen and the one it is placed beside.
inline constexpr float kScreenGap = 0.2f;

struct WorldSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const WorldSize&) const = default;
};

/// A monitor's screen in world units: its longer side is 6.0.
WorldSize screen_world_size(std::uint32_t pixel_width, std::uint32_t pixel_height);

/// The screen a new one is placed beside, among the screens' translations
/// in query order: the only screen when there is one, else the first with
/// the greatest x above 0; none when no screen stands right of x = 0.
std::optional<std::size_t> rightmost_reference(std::span<const glm::vec3> translations);

/// A fixed display grid's size for n monitors. Column counts below 1 count
/// as 1.
struct GridShape {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    /// Three rows or three columns and more bend the grid around the viewer.
    bool curved = false;
    bool operator==(const GridShape&) const = default;
};
GridShape grid_shape(std::size_t monitors, std::int32_t columns);

struct GridPlacement {
    glm::vec3 translation{0.0f};
    glm::quat rotation = kScreenBaseRotation;
};

/// Where the grid's index-th monitor goes (counted across rows, left to
/// right, top row first), for a monitor of the given pixel size. Each
/// monitor's own size spaces its cell; on a curved grid the outer columns
/// stand forward and turn toward the centre.
GridPlacement grid_placement(const GridShape& shape, std::size_t index, std::uint32_t pixel_width,
                             std::uint32_t pixel_height);

}  // namespace skyloom
