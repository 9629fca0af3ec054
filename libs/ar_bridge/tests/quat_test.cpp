/*
 * Checks the quaternion product against known axis turns and unit products, then checks that Euler
 * angles in YXZ order survive conversion to a quaternion and back.
 */
#include "ar_bridge/quat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ar_bridge {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void expect_near(const Quat& a, const Quat& b, float tolerance = 1e-6F) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(Quat, HamiltonProductComposesAxisTurns) {
    // Two quarter turns about Z make a half turn; X then Y gives the known
    // product (i·j = k).
    expect_near(rotation_z(kPi / 2) * rotation_z(kPi / 2), rotation_z(kPi));
    const Quat i{1, 0, 0, 0};
    const Quat j{0, 1, 0, 0};
    EXPECT_EQ(i * j, (Quat{0, 0, 1, 0}));
    EXPECT_EQ(j * i, (Quat{0, 0, -1, 0}));
    // Holds only if a default-constructed Quat is the identity rather than all zeros.
    EXPECT_EQ(Quat{} * i, i);
}

TEST(Quat, EulerYxzRoundTrips) {
    struct Case {
        float y, x, z;
    };
    // Angles come back unchanged only where they are unique: x stays inside ±pi/2 (largest 1.2), y
    // and z inside ±pi (-2.9 and 3.0).
    const Case cases[] = {
        {0, 0, 0},
        {0.3F, 0, 0},
        {0, -0.7F, 0},
        {0, 0, 2.5F},
        {1.0F, 0.4F, -0.2F},
        {-2.9F, 1.2F, 3.0F},
        {kPi / 2, -kPi / 4, kPi / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " " << c.x << " " << c.z);
        const Quat q = quat_from_euler_yxz(c.y, c.x, c.z);
        expect_near(q, rotation_y(c.y) * rotation_x(c.x) * rotation_z(c.z));
        const EulerYxz e = euler_yxz(q);
        EXPECT_NEAR(e.y, c.y, 1e-5F);
        EXPECT_NEAR(e.x, c.x, 1e-5F);
        EXPECT_NEAR(e.z, c.z, 1e-5F);
    }
}

}  // namespace
}  // namespace ar_bridge
