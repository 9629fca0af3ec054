#include "capture/pointer_mapping.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "common_skf/json_float.hpp"

namespace skyloom {

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr const char* kNoPlane = "Plane not found in pointer_to_display_uv";

glm::vec3 united_min(glm::vec3 a, glm::vec3 b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

glm::vec3 united_max(glm::vec3 a, glm::vec3 b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

/// The hit when it lies on the screen; NaN fails the test too.
ScreenHit within_bounds(float u, float v) {
    if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) {
        return glm::vec2(u, v);
    }
    return tl::make_unexpected(fmt::format("Outside plane bounds in {},{}",
                                           common_skf::float_display(u),
                                           common_skf::float_display(v)));
}

}  // namespace

WorldBox WorldBox::united(const WorldBox& other) const {
    return {united_min(min, other.min), united_max(max, other.max)};
}

WorldBox WorldBox::of(const glm::mat4& transform, const engine::Aabb& local) {
    const auto corner = [&](glm::vec3 p) { return glm::vec3(transform * glm::vec4(p, 1.0f)); };
    return {corner(local.center - local.half_extents), corner(local.center + local.half_extents)};
}

ScreenHit flat_screen_hit(const engine::Ray3d& ray, const glm::mat4& screen,
                          const engine::Aabb& mesh_box) {
    const glm::mat4 to_local = glm::inverse(screen);
    const glm::vec3 origin(to_local * glm::vec4(ray.origin, 1.0f));
    const glm::vec3 direction(to_local * glm::vec4(ray.direction, 0.0f));
    // A flat mesh lies in one z plane of its own space.
    const float plane_z = mesh_box.center.z;
    if (!(std::fabs(direction.z) > kEpsilon)) {
        return tl::make_unexpected(kNoPlane);
    }
    const float t = (plane_z - origin.z) / direction.z;
    if (!(t > kEpsilon)) {
        return tl::make_unexpected(kNoPlane);
    }
    const glm::vec3 q = origin + direction * t;
    const glm::vec3 low = mesh_box.center - mesh_box.half_extents;
    const glm::vec3 size = mesh_box.half_extents * 2.0f;
    const float u = (q.x - low.x) / size.x;
    // The mesh's v runs up its own y from the image's top row (turned to
    // the top by the screen's half turn), so the image's v is the other way.
    const float v = 1.0f - (q.y - low.y) / size.y;
    return within_bounds(u, v);
}

ScreenHit curved_screen_hit(const engine::Ray3d& ray, const glm::mat4& screen,
                            const WorldBox& box) {
    const float width = box.max.x - box.min.x;
    const float height = box.max.y - box.min.y;
    const glm::vec3 forward = -glm::normalize(glm::vec3(screen[2]));
    const glm::vec3 origin(screen[3]);

    const float den = glm::dot(forward, ray.direction);
    if (!(std::fabs(den) > kEpsilon)) {
        return tl::make_unexpected(kNoPlane);
    }
    const float t = glm::dot(origin - ray.origin, forward) / den;
    if (!(t > kEpsilon)) {
        return tl::make_unexpected(kNoPlane);
    }
    const glm::vec3 q(glm::inverse(screen) * glm::vec4(ray.at(t), 1.0f));
    // The plane's axes in the screen's own space: (x, y) for any invertible
    // transform; a degenerate one ends up outside the bounds.
    const glm::vec3 k = glm::normalize(glm::inverse(glm::mat3(screen)) * forward);
    float a = q.y;
    float b = q.z;
    if (std::fabs(k.z) > std::fabs(k.x) && std::fabs(k.z) > std::fabs(k.y)) {
        a = q.x;
        b = q.y;
    } else if (std::fabs(k.y) > std::fabs(k.x)) {
        a = q.x;
        b = q.z;
    }
    return within_bounds((a + width * 0.5f) / width, (b + height * 0.5f) / height);
}

}  // namespace skyloom
