#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

class World;

/// An entity's place relative to its parent (or the world, for a root).
struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm order: w, x, y, z
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return Transform{{x, y, z}}; }

    /// The same place turned so that its forward axis (-Z) points at
    /// `target`, with `up` as near its +Y as possible. A target at the eye
    /// looks along -Z; an `up` parallel to the view direction (looking
    /// straight up or down) takes -Z as the right axis.
    Transform looking_at(glm::vec3 target, glm::vec3 up) const;

    glm::mat4 compute_matrix() const;

    bool operator==(const Transform&) const = default;
};

/// The place in the world, computed from the Transform chain after
/// PostUpdate's systems each frame; entities with a Transform get one
/// then if they lack it. Read-only for systems.
struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    glm::vec3 transform_point(glm::vec3 p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
    /// The 3x3 part (rotation and scale).
    glm::mat3 matrix3() const { return glm::mat3(matrix); }

    bool operator==(const GlobalTransform&) const = default;
};

/// Recomputes every GlobalTransform from roots down through Children; a
/// child without a Transform ends its branch.
void propagate_transforms(World& world);

}  // namespace engine
