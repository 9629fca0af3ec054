/*
 * Checks the shape and the mesh computed for a screen from its width, height and curvature.
 * CurvedPlaneShape::of gives the column count, arc and radius, and build_curved_plane_mesh lays
 * one row of cells over them, as a bottom line of vertices followed by a top line. Curvature runs
 * from 0, a flat quad, to 1, a half cylinder, and values outside are taken as the nearer end. The
 * tests reach vertices by index, so they depend on that vertex order.
 */
#include "capture/curved_plane_mesh.hpp"

#include <cmath>
#include <cstdint>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace skyloom {
namespace {

constexpr float kPi = 3.1415927f;

// The expected columns agree with ten per unit of width times curvature, cut to a whole number:
// 0.5 x 0.99 x 10 is 4.95 and gives 4, while curvature 1.0 gives 5. A wide screen stops at 64, and
// a slight curve keeps the flat count, 6 for a width of 6. NaN counts as flat.
TEST(CurvedPlaneMesh, ColumnsFollowWidthAndCurvatureInOneRow) {
    // cells: the mesh's columns, one when flat (a quad).
    const struct {
        float width, height, curvature;
        std::uint32_t columns, cells;
        bool flat;
    } cases[] = {
        {6.0f, 3.375f, 0.0f, 6, 1, true},
        {6.0f, 3.375f, -1.0f, 6, 1, true},
        {6.0f, 3.375f, 1.0f, 60, 60, false},
        {6.0f, 3.375f, 2.0f, 60, 60, false},
        {6.0f, 3.375f, 0.5f, 30, 30, false},
        {6.0f, 3.375f, 0.001f, 6, 6, false},  // already curved, columns of a flat screen
        {6.0f, 3.375f, 0.1f, 6, 6, false},
        {0.5f, 1.0f, 0.99f, 4, 4, false},
        {0.5f, 1.0f, 1.0f, 5, 5, false},
        {100.0f, 1.0f, 1.0f, 64, 64, false},
        {100.0f, 1.0f, 0.0f, 64, 1, true},
        {6.0f, 0.05f, 0.0f, 6, 1, true},
        {6.0f, 3.375f, NAN, 6, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.curvature);
        const auto shape = CurvedPlaneShape::of(c.width, c.curvature);
        EXPECT_EQ(shape.columns, c.columns);
        EXPECT_EQ(shape.flat, c.flat);
        const auto mesh = build_curved_plane_mesh(c.width, c.height, c.curvature);
        // Each of the two lines has one vertex more than there are cells: 60 cells need 61 x 2 =
        // 122 vertices and 360 indices.
        const std::size_t vertices = std::size_t{c.cells + 1} * 2;
        EXPECT_EQ(mesh.positions.size(), vertices);
        EXPECT_EQ(mesh.normals.size(), vertices);
        EXPECT_EQ(mesh.uvs.size(), vertices);
        EXPECT_EQ(mesh.indices.size(), std::size_t{6} * c.cells);
        EXPECT_EQ(mesh.positions.front().y, -0.5f * c.height);
        EXPECT_EQ(mesh.positions.back().y, 0.5f * c.height);
    }
}

// In the triangle 0, 2, 1 the edge up crossed with the edge right points to -z, so the winding
// agrees with the normals.
TEST(CurvedPlaneMesh, AFlatScreenIsAQuadCentredInTheZZeroPlaneFacingMinusZ) {
    const auto mesh = build_curved_plane_mesh(6.0f, 3.375f, 0.0f);
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.positions.front(), glm::vec3(-3.0f, -1.6875f, 0.0f));
    EXPECT_EQ(mesh.positions.back(), glm::vec3(3.0f, 1.6875f, 0.0f));
    EXPECT_EQ(mesh.uvs.front(), glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(mesh.uvs.back(), glm::vec2(1.0f, 1.0f));
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        ASSERT_EQ(mesh.positions[i].z, 0.0f);
        ASSERT_EQ(mesh.normals[i], glm::vec3(0.0f, 0.0f, -1.0f));
    }
    // Its two triangles, the top vertices after the bottom two.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
}

TEST(CurvedPlaneMesh, AHalfCylinderBendsItsEdgesBackToTheRadius) {
    const auto mesh = build_curved_plane_mesh(6.0f, 3.375f, 1.0f);
    // Curvature 1 bends the width over pi radians, so the radius is 6 / pi, about 1.91. The ends
    // lie a quarter turn from the middle, which puts them one radius sideways and one radius back.
    const float radius = 6.0f / kPi;
    const auto& left = mesh.positions.front();
    // 60 cells put vertices 0 to 60 on the bottom line, so 60 is its right end and 30 its middle.
    const auto& right = mesh.positions[60];
    EXPECT_NEAR(left.x, -radius, 1e-5f);
    EXPECT_NEAR(left.z, -radius, 1e-5f);
    EXPECT_NEAR(right.x, radius, 1e-5f);
    EXPECT_NEAR(right.z, -radius, 1e-5f);
    EXPECT_NEAR(mesh.normals.front().x, -1.0f, 1e-6f);
    EXPECT_NEAR(mesh.normals[60].x, 1.0f, 1e-6f);
    // The middle column stays at the origin, facing -z.
    EXPECT_NEAR(mesh.positions[30].x, 0.0f, 1e-6f);
    EXPECT_EQ(mesh.positions[30].z, 0.0f);
    EXPECT_EQ(mesh.normals[30], glm::vec3(0.0f, 0.0f, -1.0f));
    // The arc's length is the width: the columns stand radius x step apart.
    const float chord = glm::distance(mesh.positions[0], mesh.positions[1]);
    // Neighbours are pi / 60 apart in angle, and a chord is twice the radius times the sine of
    // half that. It comes to about 0.09999, just under the arc of 0.1.
    EXPECT_NEAR(chord, 2.0f * radius * std::sin(kPi / 120.0f), 1e-5f);
}

// Half the curvature halves the angle for the same width, so the radius doubles to about 3.82.
TEST(CurvedPlaneMesh, AQuarterCircleHasTheRadiusOfItsArc) {
    const auto shape = CurvedPlaneShape::of(6.0f, 0.5f);
    EXPECT_FLOAT_EQ(shape.arc, kPi * 0.5f);
    EXPECT_FLOAT_EQ(shape.radius, 6.0f / (kPi / 2.0f));
}

}  // namespace
}  // namespace skyloom
