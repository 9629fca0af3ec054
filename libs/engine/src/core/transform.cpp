#include "engine/transform.hpp"

#include <cmath>

#include "engine/hierarchy.hpp"
#include "engine/world.hpp"

namespace engine {

namespace {

/// The unit vector along `v`, or `fallback` when `v` has no direction (zero,
/// too short to invert its length, or not finite).
glm::vec3 normalize_or(glm::vec3 v, glm::vec3 fallback) {
    const float inverse_length = 1.0f / glm::length(v);
    return std::isfinite(inverse_length) && inverse_length > 0.0f ? v * inverse_length : fallback;
}

}  // namespace

Transform Transform::looking_at(glm::vec3 target, glm::vec3 up) const {
    Transform out = *this;
    const glm::vec3 forward = normalize_or(target - translation, glm::vec3(0, 0, -1));
    // Columns: right, up, back (+Z points away from the target).
    const glm::vec3 back = -forward;
    const glm::vec3 right = normalize_or(glm::cross(up, back), glm::vec3(0, 0, -1));
    const glm::vec3 true_up = glm::cross(back, right);
    out.rotation = glm::quat_cast(glm::mat3(right, true_up, back));
    return out;
}

glm::mat4 Transform::compute_matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

namespace {

void propagate(World& world, Entity e, const glm::mat4& parent) {
    const Transform* local = world.get<Transform>(e);
    if (local == nullptr) {
        return;
    }
    const glm::mat4 global = parent * local->compute_matrix();
    if (GlobalTransform* g = world.get<GlobalTransform>(e)) {
        g->matrix = global;
    } else {
        world.insert(e, GlobalTransform{global});
    }
    if (const Children* children = world.get<Children>(e)) {
        for (Entity child : children->entities) {
            propagate(world, child, global);
        }
    }
}

}  // namespace

void propagate_transforms(World& world) {
    // Walking the Transform store by position stays valid: propagation only
    // inserts into the GlobalTransform store.
    auto& transforms = world.store<Transform>();
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        const Entity e = transforms.entity_at(i);
        const Parent* parent = world.get<Parent>(e);
        if (parent == nullptr || !world.contains(parent->entity)) {
            propagate(world, e, glm::mat4(1.0f));
        }
    }
}

}  // namespace engine
