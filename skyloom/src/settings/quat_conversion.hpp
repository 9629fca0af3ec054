#pragma once

#include <glm/gtc/quaternion.hpp>

#include "ar_bridge/quat.hpp"

namespace skyloom {

// The bridge's quaternions list w last, glm's constructor takes it first.

inline glm::quat to_glm(const ar_bridge::Quat& q) {
    return glm::quat(q.w, q.x, q.y, q.z);
}

inline ar_bridge::Quat to_bridge(const glm::quat& q) {
    return ar_bridge::Quat{q.x, q.y, q.z, q.w};
}

}  // namespace skyloom
