#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_skf/display_manager.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/rendering_window.hpp"

namespace skyloom {

/// A screen's monitor and where the screen stands in the world (x, y).
struct ScreenPosition {
    std::uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const ScreenPosition&) const = default;
};
using ScreenRow = std::vector<ScreenPosition>;

/// Screens whose y lies within 0.1 of a row's first screen join that row;
/// each row runs left to right, the rows top to bottom (greatest y first).
/// Both sorts are stable and put NaN coordinates last.
std::vector<ScreenRow> group_screen_rows(std::span<const ScreenPosition> positions);

/// One shown monitor's new place on the desktop.
struct DisplayMove {
    ScreenPosition screen;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct DisplayPlan {
    common_skf::DisplayPositions positions;
    std::vector<DisplayMove> moves;
};

/// The desktop positions that mirror the screen rows: monitors without a
/// screen keep their place and the rows start at their right edge; the last
/// row lies at y = 0, each row above one monitor height higher; the first
/// row's widths space every row's columns. Sums wrap in 32 bits. Every
/// screen's monitor must be in `monitors`.
DisplayPlan plan_display_positions(std::span<const ScreenRow> rows,
                                   std::span<const common_skf::RenderingWindow> monitors);

/// Rows and columns for laying n screens out again: the fixed pair when one
/// is given, else a near-square grid from the table for 1 to 9 screens.
std::pair<std::int32_t, std::int32_t> reset_grid_size(
    std::size_t screens, std::optional<std::pair<std::int32_t, std::int32_t>> fixed);

}  // namespace skyloom

/// Printed as a tuple: (id, x, y).
template <>
struct common_skf::DebugForm<skyloom::ScreenPosition> {
    static void write(std::string& out, const skyloom::ScreenPosition& p) {
        DebugTuple(out, "").field(p.id).field(p.x).field(p.y).finish();
    }
};
