/*
 * Checks the arithmetic that places screens in the world: the size of a screen, the choice of a
 * reference among those already there, and the shape and cells of a grid. The functions are called
 * directly with tables of inputs, and the grid test passes the result of grid_shape on to
 * grid_placement.
 */
#include "capture/screen_layout.hpp"

#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

namespace skyloom {
namespace {

constexpr float kPi = 3.1415927f;

// The shorter side keeps the proportion: 6 * 1080 / 1920 = 3.375.
TEST(ScreenLayout, TheLongerSideIsSixWorldUnits) {
    EXPECT_EQ(screen_world_size(1920, 1080), (WorldSize{6.0f, 3.375f}));
    EXPECT_EQ(screen_world_size(1080, 1920), (WorldSize{3.375f, 6.0f}));
    EXPECT_EQ(screen_world_size(1000, 1000), (WorldSize{6.0f, 6.0f}));
}

// A single screen counts wherever it is, even at x = -5. Among several, x must be above zero, so 0
// itself does not qualify, and a NaN is passed over without hiding the valid screen after it.
TEST(ScreenLayout, TheReferenceIsTheOnlyScreenOrTheRightmostRightOfZero) {
    const struct {
        std::vector<glm::vec3> translations;
        std::optional<std::size_t> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{{-5.0f, 0.0f, 0.0f}}, 0},
        {{{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, std::nullopt},
        {{{1.0f, 0.0f, 0.0f}, {6.1f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}}, 1},
        {{{2.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.0f}}, 0},  // a tie keeps the first
        {{{NAN, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translations.size());
        EXPECT_EQ(rightmost_reference(c.translations), c.expected);
    }
}

// Columns are held between one and the number of screens, and rows are rounded up, so 3 screens in
// 2 columns need 2 rows. The flag is true in the cases with three rows or three columns.
TEST(ScreenLayout, GridShapeCountsColumnsBelowOneAsOne) {
    const struct {
        std::size_t n;
        std::int32_t columns;
        GridShape expected;
    } cases[] = {
        {2, 2, {1, 2, false}}, {3, 3, {1, 3, true}}, {4, 2, {2, 2, false}},
        {6, 2, {3, 2, true}},  {3, 2, {2, 2, false}}, {2, 5, {1, 2, false}},
        {3, 5, {1, 3, true}},  {3, 0, {3, 1, true}},  {2, -4, {2, 1, false}},
        {0, 3, {0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " in " << c.columns << " columns");
        EXPECT_EQ(grid_shape(c.n, c.columns), c.expected);
    }
}

TEST(ScreenLayout, GridCellsOfSixteenByNineMonitors) {
    const glm::quat turn_left = kScreenBaseRotation * glm::angleAxis(-kPi / 3.0f, glm::vec3(0, 1, 0));
    const glm::quat turn_right = kScreenBaseRotation * glm::angleAxis(kPi / 3.0f, glm::vec3(0, 1, 0));
    const struct {
        std::size_t n;
        std::int32_t columns;
        std::size_t index;
        glm::vec3 translation;
        glm::quat rotation;
    } cases[] = {
        {2, 2, 0, {0.0f, -0.0f, 0.0f}, kScreenBaseRotation},
        {2, 2, 1, {6.1f, -0.0f, 0.0f}, kScreenBaseRotation},
        {4, 2, 2, {0.0f, -3.425f, 0.0f}, kScreenBaseRotation},
        {3, 2, 2, {0.0f, -3.425f, 0.0f}, kScreenBaseRotation},
        {3, 3, 0, {1.5f, -0.0f, 0.05f}, turn_left},
        {3, 3, 1, {6.1f, -0.0f, -2.5f}, kScreenBaseRotation},
        {3, 3, 2, {10.7f, -0.0f, 0.05f}, turn_right},
        {6, 2, 5, {6.1f, -6.85f, 0.0f}, kScreenBaseRotation},  // three rows, two columns
        {3, 1, 2, {0.0f, -6.85f, -2.5f}, kScreenBaseRotation},  // one column of three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " in " << c.columns << ", cell " << c.index);
        const auto cell = grid_placement(grid_shape(c.n, c.columns), c.index, 1920, 1080);
        EXPECT_NEAR(cell.translation.x, c.translation.x, 1e-5f);
        EXPECT_NEAR(cell.translation.y, c.translation.y, 1e-5f);
        EXPECT_NEAR(cell.translation.z, c.translation.z, 1e-5f);
        // A quaternion and its negative describe the same rotation, so the absolute value of the
        // dot product is compared with one.
        EXPECT_NEAR(std::fabs(glm::dot(cell.rotation, c.rotation)), 1.0f, 1e-6f);
    }
    // The first cell's y is negative zero, as its line prints it.
    EXPECT_TRUE(std::signbit(grid_placement(grid_shape(2, 2), 0, 1920, 1080).translation.y));
}

}  // namespace
}  // namespace skyloom
