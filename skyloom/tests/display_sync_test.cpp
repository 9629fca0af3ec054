/*
 * Checks how screens at float coordinates become whole-pixel monitor positions, and how a grid is
 * sized for a count. In the layout tests group_screen_rows sorts screens into rows, then
 * plan_display_positions turns those rows and the monitor list into positions and moves. The tests
 * run on fixed tables and share no state.
 */
#include "capture/display_sync.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"

namespace skyloom {
namespace {

common_skf::RenderingWindow monitor(std::uint32_t id, std::int32_t x = 0, std::int32_t y = 0) {
    common_skf::RenderingWindow m;
    m.id = id;
    m.name = "DISPLAY" + std::to_string(id);
    m.x = x;
    m.y = y;
    m.width = 1920;
    m.height = 1080;
    return m;
}

common_skf::DisplayPosition position_of(const DisplayPlan& plan, std::uint32_t id) {
    // The key pairs id and name, so the name has to be built exactly as monitor() builds it.
    return plan.positions.at({id, "DISPLAY" + std::to_string(id)});
}

TEST(DisplaySync, GroupsScreensIntoRowsTopFirstAndLeftToRight) {
    const std::vector<ScreenPosition> positions{
        {1, 3.0f, 0.0f}, {2, -3.0f, 0.05f}, {3, 0.0f, 3.5f}, {4, NAN, 0.02f}, {5, 1.0f, NAN}};
    const auto rows = group_screen_rows(positions);
    // Compared as text because NaN never equals itself. A NaN x goes last in its row, and a NaN y
    // gets a row below the others.
    EXPECT_EQ(common_skf::debug_form(rows),
              "[[(3, 0.0, 3.5)], [(2, -3.0, 0.05), (1, 3.0, 0.0), (4, NaN, 0.02)], "
              "[(5, 1.0, NaN)]]");
}

TEST(DisplaySync, RowsSitOnTheDesktopRightOfTheMonitorsNotShown) {
    const struct {
        const char* name;
        std::vector<ScreenPosition> screens;
        std::vector<common_skf::RenderingWindow> monitors;
        std::vector<std::pair<std::uint32_t, common_skf::DisplayPosition>> expected;
    } cases[] = {
        {"one row", {{1, -3.0f, 0.0f}, {2, 3.0f, 0.05f}}, {monitor(1), monitor(2)},
         {{1, {0, 0}}, {2, {1920, 0}}}},
        {"two rows", {{1, -3.0f, 0.0f}, {2, 3.0f, 0.15f}}, {monitor(1), monitor(2)},
         {{1, {0, 0}}, {2, {0, -1080}}}},
        {"one not shown", {{1, -3.0f, 0.0f}, {2, 3.0f, 0.05f}},
         {monitor(3, 0, 0), monitor(1), monitor(2)},
         {{3, {0, 0}}, {1, {1920, 0}}, {2, {3840, 0}}}},
        {"a longer second row",
         {{1, 0.0f, 5.0f}, {2, 0.0f, 0.0f}, {3, 6.0f, 0.0f}, {4, 12.0f, 0.0f}},
         {monitor(1), monitor(2), monitor(3), monitor(4)},
         {{1, {0, -1080}}, {2, {0, 0}}, {3, {1920, 0}}, {4, {1920, 0}}}},
        {"wrapping", {{1, 0.0f, 0.0f}, {2, 6.0f, 0.0f}},
         {monitor(3, 2147483000, 0), monitor(1), monitor(2)},
         {{1, {0, 0}}, {2, {1920, 0}}}},  // x0 wrapped below 0 stays at 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Screen y grows upward but desktop y downward, so the upper of two rows lands at -1080. A
        // monitor without a screen keeps its place, and the rows start at its right edge: 0 +
        // 1920.
        const auto plan = plan_display_positions(group_screen_rows(c.screens), c.monitors);
        for (const auto& [id, expected] : c.expected) {
            SCOPED_TRACE(id);
            EXPECT_EQ(position_of(plan, id), expected);
        }
        // A monitor without a screen gets a position but no move.
        EXPECT_EQ(plan.moves.size(), c.screens.size());
    }
}

TEST(DisplaySync, ResetGridSizes) {
    const struct {
        std::size_t n;
        std::optional<std::pair<std::int32_t, std::int32_t>> fixed;
        std::pair<std::int32_t, std::int32_t> expected;
    } cases[] = {
        {0, {}, {0, 0}},  {1, {}, {1, 1}}, {2, {}, {1, 2}}, {3, {}, {2, 2}},
        {4, {}, {2, 2}},  {5, {}, {2, 3}}, {6, {}, {2, 3}}, {7, {}, {3, 3}},
        {9, {}, {3, 3}},  {10, {}, {4, 3}}, {5, std::pair{1, 5}, {1, 5}},
        {2, std::pair{3, 0}, {3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // Without a fixed pair the cells cover n: 10 gives 4 x 3 = 12. A fixed pair comes back
        // unchanged, even {3, 0}.
        EXPECT_EQ(reset_grid_size(c.n, c.fixed), c.expected);
    }
}

}  // namespace
}  // namespace skyloom
