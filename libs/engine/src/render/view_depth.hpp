#pragma once

#include <optional>
#include <span>

#include <glm/mat4x4.hpp>

#include "engine/render/mesh.hpp"

namespace engine {

/// A mesh of a view as the depth decision sees it.
struct ItemBounds {
    glm::mat4 model{1.0f};
    std::optional<Aabb> aabb;  ///< in the mesh's space; none when unknown
};

/// Whether a view needs the depth test. It does not when nothing it draws
/// can hide anything else: every item flat, wholly in front of the camera
/// and alone on its part of the window, and no line drawn. On software GL
/// the depth buffer costs a quarter of such a frame.
bool needs_depth_test(const glm::mat4& view_projection, std::span<const ItemBounds> items,
                      bool lines);

}  // namespace engine
