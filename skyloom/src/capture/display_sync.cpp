/*
 * Turns where screens stand in the world into where their monitors go on the desktop.
 * group_screen_rows sorts the screens into rows, and plan_display_positions takes those rows with
 * the monitor list and lays them out beside the monitors that show no screen. A shown monitor's
 * result is given twice, as a position keyed by monitor and as a move that keeps its screen.
 * reset_grid_size stands apart and needs only the number of screens.
 */
#include "capture/display_sync.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common_skf/display_finder.hpp"
#include "common_skf/saturating_cast.hpp"

namespace skyloom {

namespace {

constexpr float kRowTolerance = 0.1f;

// Ascending with NaN last: a strict weak order, which plain < is not once
// a NaN takes part.
bool before(float a, float b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

// The id must be among the monitors, since the found iterator is dereferenced as it stands; the
// reference lasts as long as the span's storage.
const common_skf::RenderingWindow& monitor_of(
    std::uint32_t id, std::span<const common_skf::RenderingWindow> monitors) {
    return *std::find_if(monitors.begin(), monitors.end(),
                         [id](const auto& m) { return m.id == id; });
}

// Unsigned sums wrap, where signed overflow would be undefined.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace

std::vector<ScreenRow> group_screen_rows(std::span<const ScreenPosition> positions) {
    std::vector<ScreenRow> rows;
    for (const auto& position : positions) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ScreenRow& r) {
            // Compared with the row's first member only: y values 1.0, 1.08 and 1.16 give two
            // rows, as 1.16 is too far from 1.0. A NaN y matches no row and starts its own.
            return std::fabs(r.front().y - position.y) < kRowTolerance;
        });
        if (row != rows.end()) {
            row->push_back(position);
        } else {
            rows.push_back({position});
        }
    }
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const auto& a, const auto& b) { return before(a.x, b.x); });
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ScreenRow& a, const ScreenRow& b) {
        // Negating puts the greatest y first and still leaves NaN last. The rows are sorted by x
        // already, so front is the leftmost screen.
        return before(-a.front().y, -b.front().y);
    });
    return rows;
}

DisplayPlan plan_display_positions(std::span<const ScreenRow> rows,
                                   std::span<const common_skf::RenderingWindow> monitors) {
    DisplayPlan plan;
    // Starting at 0 keeps the rows from beginning left of 0, even when the monitors without a
    // screen all end there.
    std::int32_t x0 = 0;
    for (const auto& m : monitors) {
        const bool shown = std::any_of(rows.begin(), rows.end(), [&](const ScreenRow& row) {
            return std::any_of(row.begin(), row.end(), [&](const auto& p) { return p.id == m.id; });
        });
        if (!shown) {
            plan.positions.insert_or_assign(common_skf::DisplayFinder{m.id, m.name},
                                            common_skf::DisplayPosition{m.x, m.y});
            x0 = std::max(x0, wrapping_add(m.x, static_cast<std::int32_t>(m.width)));
        }
    }
    if (rows.empty()) {
        return plan;
    }
    std::vector<std::int32_t> widths;
    for (const auto& p : rows.front()) {
        widths.push_back(static_cast<std::int32_t>(monitor_of(p.id, monitors).width));
    }
    const auto row_count = static_cast<std::int32_t>(rows.size());
    for (std::int32_t k = 1; k <= row_count; ++k) {
        std::int32_t x = x0;
        const auto& row = rows[static_cast<std::size_t>(k - 1)];
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto& m = monitor_of(row[i].id, monitors);
            // With two rows of monitors 1080 high, k = 1 gives -1080 and k = 2 gives 0.
            const std::int32_t y = wrapping_mul(k - row_count, static_cast<std::int32_t>(m.height));
            plan.positions.insert_or_assign(common_skf::DisplayFinder{m.id, m.name},
                                            common_skf::DisplayPosition{x, y});
            plan.moves.push_back({row[i], x, y});
            if (i < widths.size()) {
                x = wrapping_add(x, widths[i]);
            }
        }
    }
    return plan;
}

std::pair<std::int32_t, std::int32_t> reset_grid_size(
    std::size_t screens, std::optional<std::pair<std::int32_t, std::int32_t>> fixed) {
    if (fixed) {
        return *fixed;
    }
    // (rows, columns) for rows x columns = 1 to 9.
    constexpr std::array<std::pair<std::int32_t, std::int32_t>, 9> kGrids{{
        {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {2, 3}, {3, 3}, {3, 3}, {3, 3},
    }};
    const auto n = static_cast<float>(screens);
    const auto rows = common_skf::saturating_cast<std::int32_t>(std::ceil(std::sqrt(n)));
    const auto columns =
        common_skf::saturating_cast<std::int32_t>(std::ceil(n / static_cast<float>(rows)));
    // Five screens give 3 rows and 2 columns, so index 5, and the table answers {2, 3}. Zero
    // screens give a product of 0, which wraps to the greatest unsigned value and misses the
    // table.
    const auto index = static_cast<std::uint32_t>(wrapping_mul(rows, columns)) - 1u;
    if (index < kGrids.size()) {
        return kGrids[index];
    }
    return {rows, columns};
}

}  // namespace skyloom
