#pragma once

#include <optional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <tl/expected.hpp>

#include "engine/render/camera.hpp"
#include "engine/render/mesh.hpp"

namespace skyloom {

/// A box in world space from two transformed corners, not re-sorted: a
/// turned entity can have min above max on an axis.
struct WorldBox {
    glm::vec3 min{INFINITY};
    glm::vec3 max{-INFINITY};

    /// Component-wise; a NaN on one side takes the other.
    WorldBox united(const WorldBox& other) const;
    /// The local box's corners carried by the transform.
    static WorldBox of(const glm::mat4& transform, const engine::Aabb& local);
};

/// Where a pointer ray meets a screen, as (u, v): u from the image's left
/// edge (0) to its right (1), v from its bottom row (0) to its top (1), so
/// the hit lies (u x width, (1 - v) x height) pixels from the image's
/// top-left corner. The error is the line to log.
using ScreenHit = tl::expected<glm::vec2, std::string>;

/// For a flat screen: the ray is carried into the screen's own space and
/// met with the mesh's plane, so turned and scaled screens map as they are
/// drawn.
ScreenHit flat_screen_hit(const engine::Ray3d& ray, const glm::mat4& screen,
                          const engine::Aabb& mesh_box);

/// For a curved screen: the ray meets the plane through the screen's origin
/// facing its forward direction, measured against the world box of the
/// screen and its children.
ScreenHit curved_screen_hit(const engine::Ray3d& ray, const glm::mat4& screen,
                            const WorldBox& box);

}  // namespace skyloom
