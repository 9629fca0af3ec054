/*
 * Builds the mesh of a flat or curved screen from a shape worked out first. CurvedPlaneShape::of
 * derives the bend and decides whether the screen counts as flat; the mesh builder then samples
 * that shape at each column edge. The width given to point must be the one the shape was made
 * with, as radius was derived from it.
 */
#include "capture/curved_plane_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common_skf/saturating_cast.hpp"

namespace skyloom {

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::uint32_t kMinColumns = 4;
constexpr std::uint32_t kMaxColumns = 64;

}  // namespace

CurvedPlaneShape CurvedPlaneShape::of(float width, float curvature) {
    CurvedPlaneShape shape;
    // fmax/fmin: a NaN curvature counts as flat rather than spreading.
    shape.curvature = std::fmin(std::fmax(curvature, 0.0f), 1.0f);
    shape.arc = kPi * shape.curvature;
    // A zero arc gives no usable radius here; flat is then set, and point returns before it reads
    // radius.
    shape.radius = width / shape.arc;
    // A screen 2 wide at curvature 0.5 gets 0.5 * 20 = 10 columns; at 0.05 the floor of 0.1 gives
    // 2, raised to 4 below.
    const auto columns =
        common_skf::saturating_cast<std::uint32_t>(std::fmax(shape.curvature, 0.1f) * (width * 10.0f));
    shape.columns = std::max<std::uint32_t>(std::min(columns, kMaxColumns),
                                            kMinColumns);
    shape.flat = std::fabs(shape.arc) < std::numeric_limits<float>::epsilon();
    return shape;
}

glm::vec2 CurvedPlaneShape::point(float width, float u) const {
    if (flat) {
        return {(u - 0.5f) * width, 0.0f};
    }
    const float t = (u - 0.5f) * arc;
    // The middle (t = 0) stays at the origin and the edges go toward -z: radius 1 with a
    // half-circle arc puts them near (-1, -1) and (1, -1).
    return {radius * std::sin(t), -radius * (1.0f - std::cos(t))};
}

glm::vec2 CurvedPlaneShape::normal(float u) const {
    if (flat) {
        return {0.0f, -1.0f};
    }
    const float t = (u - 0.5f) * arc;
    return {std::sin(t), -std::cos(t)};
}

engine::Mesh build_curved_plane_mesh(float width, float height, float curvature) {
    const auto shape = CurvedPlaneShape::of(width, curvature);
    // The bend is horizontal only, so one row of cells carries it; a flat
    // screen needs no inner columns either.
    const std::uint32_t columns = shape.flat ? 1 : shape.columns;

    engine::Mesh mesh;
    const std::size_t vertices = std::size_t{columns + 1} * 2;
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.uvs.reserve(vertices);
    for (const float v : {0.0f, 1.0f}) {
        const float y = (v - 0.5f) * height;
        for (std::uint32_t k = 0; k <= columns; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(columns);
            const glm::vec2 xz = shape.point(width, u);
            const glm::vec2 n = shape.normal(u);
            mesh.positions.emplace_back(xz.x, y, xz.y);
            mesh.normals.emplace_back(n.x, 0.0f, n.y);
            mesh.uvs.emplace_back(u, v);
        }
    }

    const std::uint32_t stride = columns + 1;
    mesh.indices.reserve(std::size_t{6} * columns);
    for (std::uint32_t k = 0; k < columns; ++k) {
        // k + stride is the vertex above k; a single column gives (0, 2, 1) and (1, 2, 3), both
        // wound the same way.
        mesh.indices.insert(mesh.indices.end(), {k, k + stride, k + 1, k + 1, k + stride, k + stride + 1});
    }
    return mesh;
}

}  // namespace skyloom
