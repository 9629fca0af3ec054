#pragma once

#include <string>

#include "common_skf/debug_form.hpp"

namespace ar_bridge {

/// A rotation quaternion with the scalar part last (x, y, z, w), f32.
struct Quat {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    float w = 1.0F;
    bool operator==(const Quat&) const = default;
};

/// The Hamilton product p·q, in a fixed operation order so results are
/// reproducible to the last bit.
[[nodiscard]] Quat operator*(const Quat& p, const Quat& q);

[[nodiscard]] Quat rotation_x(float angle);
[[nodiscard]] Quat rotation_y(float angle);
[[nodiscard]] Quat rotation_z(float angle);

/// Intrinsic Y-X-Z angles in radians: q = Ry(y)·Rx(x)·Rz(z).
struct EulerYxz {
    float y = 0.0F;  ///< within ±π
    float x = 0.0F;  ///< within ±π/2
    float z = 0.0F;  ///< within ±π
};

[[nodiscard]] Quat quat_from_euler_yxz(float y, float x, float z);
/// Expects a unit quaternion.
[[nodiscard]] EulerYxz euler_yxz(const Quat& q);

}  // namespace ar_bridge

/// `Quat(0.0, 0.0, 0.0, 1.0)`: x, y, z, w.
template <>
struct common_skf::DebugForm<ar_bridge::Quat> {
    static void write(std::string& out, const ar_bridge::Quat& q);
};
