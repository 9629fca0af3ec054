#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/asset.hpp"

namespace engine {

/// A triangle list with positions, normals and one uv channel (an asset,
/// kept on the CPU for picking and uploaded to the GPU by the renderer).
struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
};

/// The triangle list to draw: the mesh's indices (or, without any, its
/// vertices in order) with every triangle that names a missing vertex dropped
/// whole, and a last incomplete triangle dropped.
std::vector<std::uint32_t> drawable_triangle_indices(const Mesh& mesh);

/// The axis-aligned box around a mesh in its own space (a component the
/// renderer keeps up to date on every entity with a Mesh3d).
struct Aabb {
    glm::vec3 center{0.0f};
    glm::vec3 half_extents{0.0f};

    /// None for a mesh without positions.
    static std::optional<Aabb> of(const Mesh& mesh);
    bool operator==(const Aabb&) const = default;
};

/// The mesh an entity shows (a component).
struct Mesh3d {
    Handle<Mesh> mesh;
    bool operator==(const Mesh3d&) const = default;
};

}  // namespace engine
