#pragma once

#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/render/mesh.hpp"

namespace skyloom {

/// How a screen of a given width and curvature bends: a flat rectangle, or a
/// circular arc about the vertical axis whose length is the width. The mesh
/// and the held screen's outline follow the same shape.
struct CurvedPlaneShape {
    /// Curvature clamped to 0..1; 1 is a half cylinder.
    float curvature = 0.0f;
    /// Angle the screen spans, in radians.
    float arc = 0.0f;
    /// Used only when curved, so that radius x arc = width.
    float radius = 0.0f;
    /// Column strips, 4 to 64.
    std::uint32_t columns = 4;
    bool flat = true;

    static CurvedPlaneShape of(float width, float curvature);

    /// The (x, z) of the point at u (0 left edge, 1 right edge) across a
    /// screen of this width.
    glm::vec2 point(float width, float u) const;
    /// The face normal's (x, z) there.
    glm::vec2 normal(float u) const;
};

/// The screen mesh: one row of cells, its bottom vertices (v = 0) then its
/// top ones, each left to right, centred on the origin with normals toward
/// -z; the shape's columns when curved, a single quad when flat.
engine::Mesh build_curved_plane_mesh(float width, float height, float curvature);

}  // namespace skyloom
