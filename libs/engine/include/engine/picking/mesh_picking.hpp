#pragma once

#include <chrono>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/entity.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh.hpp"
#include "engine/window/input.hpp"

namespace engine {

class App;

/// Where a pointer ray met a mesh.
struct RayHit {
    float distance = 0.0f;  ///< along the ray, world units
    glm::vec3 position{0.0f};
};

/// Triggered on the entity hit when a mouse button goes down.
struct Pressed {
    MouseButton button;
    Entity window;
    glm::vec2 position{0.0f};  ///< logical pixels of the window
    RayHit hit;
};

/// Triggered on the entity hit when a button comes up, if it is the entity
/// that the press of that button hit.
struct Click {
    MouseButton button;
    Entity window;
    glm::vec2 position{0.0f};
    RayHit hit;
    std::chrono::nanoseconds duration{0};  ///< from the press to the release
};

/// The nearest front or back face of the mesh that the ray meets, the mesh
/// placed by `model`; none when it meets none.
std::optional<RayHit> ray_mesh_hit(const Ray3d& ray, const Mesh& mesh, const glm::mat4& model);

/// Mesh picking: on each press and release of any mouse button over a
/// window, a ray from the window's highest-order active camera through the
/// pointer is cast against every entity with a Mesh3d and a GlobalTransform;
/// the nearest hit gets Pressed (press) or Click (release) through its
/// observers. A press or release inside a window the GUI layer drew in the
/// last frame (GuiAreas) hits nothing. Add it after the default plugins: it
/// runs in PreUpdate after the window poll.
struct MeshPickingPlugin {
    void build(App& app) const;
};

}  // namespace engine
