/*
 * Checks how a mesh's index list is cut down to the triangles that can be drawn.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <engine/render/mesh.hpp>

namespace engine {
namespace {

// Valid indices are 0 to 3, so 4 is the first that names no vertex.
Mesh four_vertices(std::vector<std::uint32_t> indices) {
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.indices = std::move(indices);
    return mesh;
}

TEST(DrawableTriangleIndices, DropsWholeTrianglesThatNameMissingVertices) {
    struct Case {
        const char* name;
        Mesh mesh;
        std::vector<std::uint32_t> expected;
    };
    // Dropping just the 9 would shift the rest to (0, 2, 2), so all three corners go. Without
    // indices the vertices are taken in order: four give one triangle, and the last is left over.
    const Case cases[] = {
        {"valid", four_vertices({0, 1, 2, 2, 1, 3}), {0, 1, 2, 2, 1, 3}},
        // The triangles after a bad one keep their own corners.
        {"bad first triangle", four_vertices({0, 9, 2, 2, 1, 3}), {2, 1, 3}},
        {"bad last index", four_vertices({0, 1, 2, 2, 1, 4}), {0, 1, 2}},
        {"incomplete tail", four_vertices({0, 1, 2, 3}), {0, 1, 2}},
        {"no indices", four_vertices({}), {0, 1, 2}},
        {"empty", Mesh{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drawable_triangle_indices(c.mesh), c.expected);
    }
}

}  // namespace
}  // namespace engine
