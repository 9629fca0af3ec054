/*
 * Builds, multiplies and prints rotation quaternions, and converts them to and from Y-X-Z angles.
 */
#include "ar_bridge/quat.hpp"

#include <algorithm>
#include <cmath>

namespace ar_bridge {

// The order of the factors matters: p * q turns by q first and then by p, seen in fixed axes.
Quat operator*(const Quat& p, const Quat& q) {
    return Quat{
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
        p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
        p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
    };
}

Quat rotation_x(float angle) {
    const float h = angle * 0.5F;
    return {std::sin(h), 0.0F, 0.0F, std::cos(h)};
}

Quat rotation_y(float angle) {
    const float h = angle * 0.5F;
    return {0.0F, std::sin(h), 0.0F, std::cos(h)};
}

Quat rotation_z(float angle) {
    const float h = angle * 0.5F;
    return {0.0F, 0.0F, std::sin(h), std::cos(h)};
}

Quat quat_from_euler_yxz(float y, float x, float z) {
    // Groups from the left, (Ry * Rx) * Rz; another grouping could round differently.
    return rotation_y(y) * rotation_x(x) * rotation_z(z);
}

EulerYxz euler_yxz(const Quat& q) {
    // From the rotation matrix of Ry·Rx·Rz: m12 = -sin x, m02/m22 = tan y,
    // m10/m11 = tan z.
    const float sin_x = std::clamp(2.0F * (q.w * q.x - q.y * q.z), -1.0F, 1.0F);
    // The clamp above keeps asin from returning NaN when rounding pushes the sine past 1. atan2
    // takes both parts to keep the quadrant: a quarter turn about Y has y = w = 0.7071, so
    // atan2(1, 0) gives π/2.
    return EulerYxz{
        std::atan2(2.0F * (q.x * q.z + q.w * q.y), 1.0F - 2.0F * (q.x * q.x + q.y * q.y)),
        std::asin(sin_x),
        std::atan2(2.0F * (q.x * q.y + q.w * q.z), 1.0F - 2.0F * (q.x * q.x + q.z * q.z)),
    };
}

}  // namespace ar_bridge

void common_skf::DebugForm<ar_bridge::Quat>::write(std::string& out, const ar_bridge::Quat& q) {
    DebugTuple(out, "Quat").field(q.x).field(q.y).field(q.z).field(q.w).finish();
}
