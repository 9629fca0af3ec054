#pragma once

#include <numbers>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/entity.hpp"
#include "engine/render/color.hpp"
#include "engine/transform.hpp"

namespace engine {

/// A 3D camera (a component, with a Transform and a PerspectiveProjection)
/// drawing into the window entity it targets.
struct Camera {
    std::optional<Entity> target;
    int order = 0;
    bool active = true;
    Color clear_color = Color::srgb_u8(43, 44, 47);
};

/// Right-handed, depth -1..1 (OpenGL). The renderer sets the aspect from the
/// target window each frame.
struct PerspectiveProjection {
    float fov = std::numbers::pi_v<float> / 4.0f;  ///< vertical, radians
    float aspect_ratio = 1.0f;
    float near = 0.1f;
    float far = 1000.0f;

    glm::mat4 matrix() const;
};

/// Marks the camera whose target window shows the UI nodes.
struct IsDefaultUiCamera {};

struct Ray3d {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  ///< unit length

    glm::vec3 at(float t) const { return origin + direction * t; }
};

/// The ray through a point of the viewport, in logical pixels from its
/// top-left corner, from the near plane into the scene; the same matrices
/// the renderer draws with. None when the viewport is empty or the matrices
/// cannot be inverted.
std::optional<Ray3d> viewport_to_world(const GlobalTransform& camera,
                                       const PerspectiveProjection& projection,
                                       glm::vec2 viewport_size, glm::vec2 position);

}  // namespace engine
