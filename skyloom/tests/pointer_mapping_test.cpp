/*
 * Checks that a pointer ray on a screen gives the right place in its image, for the flat and the
 * curved calculation. Most tests go in a circle: image_point() turns an image fraction into a
 * world point, ray_to() aims from the camera at it, and the hit has to give the fraction back.
 * Both calculations take the screen's matrix, but the flat one works with the mesh's own box and
 * the curved one with a WorldBox made from matrix and mesh box. A miss returns the text to log
 * instead of a position.
 */
#include "capture/pointer_mapping.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/curved_plane_mesh.hpp"
#include "capture/screen_layout.hpp"
#include "engine/transform.hpp"

namespace skyloom {
namespace {

constexpr float kPi = 3.1415927f;
const glm::vec3 kCamera(0.0f, 0.0f, 5.0f);

// Applied to a point from right to left: scale, then rotation, then translation. The translation
// is therefore in world units and is not scaled or turned.
glm::mat4 screen_matrix(glm::vec3 translation, glm::quat rotation, glm::vec3 scale) {
    return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
           glm::scale(glm::mat4(1.0f), scale);
}

// The point must differ from the camera position, since a vector of length zero has no direction.
engine::Ray3d ray_to(glm::vec3 point) {
    return {kCamera, glm::normalize(point - kCamera)};
}

// The width 6 and height 3.375 must stay equal to the factors in image_point(), or the expected
// fractions no longer fit the mesh.
const engine::Aabb kMeshBox = *engine::Aabb::of(build_curved_plane_mesh(6.0f, 3.375f, 0.0f));

// Where a point of the image (its pixel fraction from the top-left corner)
// lies in the world on a screen drawn with this matrix: the mesh's v = 0 row
// holds the image's top row.
glm::vec3 image_point(const glm::mat4& screen, float from_left, float from_top) {
    // The centre (0.5, 0.5) gives (0, 0), and the top-left corner (0, 0) gives (-3, -1.6875).
    const glm::vec3 local((from_left - 0.5f) * 6.0f, (from_top - 0.5f) * 3.375f, 0.0f);
    return glm::vec3(screen * glm::vec4(local, 1.0f));
}

TEST(PointerMapping, AFlatScreenMapsTurnedAndScaledAsDrawn) {
    const struct {
        const char* name;
        glm::mat4 screen;
    } screens[] = {
        {"plain", screen_matrix({0, 0, 0}, kScreenBaseRotation, {1, 1, 1})},
        {"moved", screen_matrix({2, -1, -3}, kScreenBaseRotation, {1, 1, 1})},
        {"turned about y",
         screen_matrix({1.5f, 0, 0.05f},
                       kScreenBaseRotation * glm::angleAxis(-kPi / 3.0f, glm::vec3(0, 1, 0)),
                       {1, 1, 1})},
        {"scaled", screen_matrix({0, 0, -4}, kScreenBaseRotation, {2, 2, 2})},
    };
    // The centre, two points close to opposite corners but still inside, and one that is off
    // centre by different amounts in x and y, so swapped or mirrored axes show up.
    const struct {
        float from_left, from_top;
    } points[] = {{0.5f, 0.5f}, {0.02f, 0.03f}, {0.97f, 0.98f}, {0.25f, 0.8f}};
    for (const auto& s : screens) {
        for (const auto& p : points) {
            SCOPED_TRACE(testing::Message() << s.name << " at " << p.from_left << ", " << p.from_top);
            const auto hit = flat_screen_hit(ray_to(image_point(s.screen, p.from_left, p.from_top)),
                                             s.screen, kMeshBox);
            ASSERT_TRUE(hit.has_value()) << hit.error();
            EXPECT_NEAR(hit->x, p.from_left, 1e-4f);
            // The hit measures y from the bottom edge, the point from the top: 0.03 from the top
            // comes back as about 0.97.
            EXPECT_NEAR(1.0f - hit->y, p.from_top, 1e-4f);
        }
    }
}

TEST(PointerMapping, APlainScreenMapsAlikeBothWays) {
    const auto screen = screen_matrix({0, 0, 0}, kScreenBaseRotation, {1, 1, 1});
    const auto box = WorldBox::of(screen, kMeshBox);
    for (const auto& [left, top] : {std::pair{0.1f, 0.2f}, {0.5f, 0.5f}, {0.9f, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << left << ", " << top);
        const auto ray = ray_to(image_point(screen, left, top));
        const auto flat = flat_screen_hit(ray, screen, kMeshBox);
        const auto curved = curved_screen_hit(ray, screen, box);
        ASSERT_TRUE(flat.has_value() && curved.has_value());
        // With the plain screen both calculations must agree, and more closely than the 1e-4
        // allowed above.
        EXPECT_NEAR(flat->x, curved->x, 1e-5f);
        EXPECT_NEAR(flat->y, curved->y, 1e-5f);
    }
}

TEST(PointerMapping, MissesAreTheLinesToLog) {
    const auto screen = screen_matrix({0, 0, 0}, kScreenBaseRotation, {1, 1, 1});
    const auto box = WorldBox::of(screen, kMeshBox);
    // "beside" meets the plane at x = 10, beyond the half width of 3. "away" looks along +z while
    // the plane lies behind the camera, and "along" runs parallel to the plane, so neither of
    // these meets it.
    const struct {
        const char* name;
        engine::Ray3d ray;
        const char* line;
    } cases[] = {
        {"beside", ray_to({10.0f, 0.0f, 0.0f}), "Outside plane bounds in "},
        {"away", {kCamera, {0.0f, 0.0f, 1.0f}}, "Plane not found in pointer_to_display_uv"},
        {"along", {kCamera, {1.0f, 0.0f, 0.0f}}, "Plane not found in pointer_to_display_uv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flat = flat_screen_hit(c.ray, screen, kMeshBox);
        const auto curved = curved_screen_hit(c.ray, screen, box);
        ASSERT_FALSE(flat.has_value());
        ASSERT_FALSE(curved.has_value());
        // Only the start is compared, because the out-of-bounds line goes on with the position.
        EXPECT_TRUE(flat.error().starts_with(c.line)) << flat.error();
        EXPECT_TRUE(curved.error().starts_with(c.line)) << curved.error();
    }
    // u and v as plain numbers, with no blank after the comma.
    EXPECT_THAT(curved_screen_hit(ray_to({4.5f, 0.0f, 0.0f}), screen, box).error(),
                testing::MatchesRegex("Outside plane bounds in 1\\.250*[0-9]?,0\\.50*[0-9]?"));
}

TEST(PointerMapping, BoxesUniteAroundNaN) {
    // The y range of this box is NaN, so the union must take 2 and 3 from the other box. The other
    // axes unite as usual, for example -1 as the smaller x.
    const WorldBox a{{0, NAN, 0}, {1, NAN, 1}};
    const WorldBox b{{-1, 2, 0}, {0, 3, 2}};
    const auto u = a.united(b);
    EXPECT_EQ(u.min, glm::vec3(-1, 2, 0));
    EXPECT_EQ(u.max, glm::vec3(1, 3, 2));
    // A default box adds nothing to a union, so it can serve as the start when boxes are gathered
    // one by one.
    EXPECT_EQ(WorldBox{}.united(b).min, b.min);
}

}  // namespace
}  // namespace skyloom
