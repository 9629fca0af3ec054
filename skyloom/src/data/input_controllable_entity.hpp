#pragma once

#include <glm/vec3.hpp>

namespace skyloom {

/// Marks an entity that keyboard and mouse navigation may move (the camera
/// and every screen); spawners keep the defaults, only the navigation
/// changes them.
struct InputControllableEntity {
    /// Share of the velocity dropped per frame while no movement key is held.
    float damping = 0.5F;
    /// World units per second: x along the entity's right, y world up, z its forward.
    glm::vec3 velocity{0.0F};
};

}  // namespace skyloom
