/*
 * Works out where monitor screens stand in the world, by arithmetic alone and with no state.
 * grid_shape() fixes the rows, columns and bend for all monitors, and grid_placement() then needs
 * that shape for each index. Both placement and the screen's mesh take their size from
 * screen_world_size(), which keeps the spacing in step with what is drawn.
 */
#include "capture/screen_layout.hpp"

#include <algorithm>
#include <cmath>

#include "common_skf/saturating_cast.hpp"

namespace skyloom {

namespace {

constexpr float kLongerSide = 6.0f;
constexpr float kColumnGap = 0.1f;
constexpr float kRowGap = 0.05f;
// How far the outermost columns of a curved grid turn (pi / 3).
constexpr float kOuterTurn = 1.0471976f;
constexpr float kCentreDepth = -2.5f;

}  // namespace

WorldSize screen_world_size(std::uint32_t pixel_width, std::uint32_t pixel_height) {
    const auto w = static_cast<float>(pixel_width);
    const auto h = static_cast<float>(pixel_height);
    // 1920 x 1080 gives s = 0.003125 and so 6.0 x 3.375. At least one side must be above 0.
    const float s = kLongerSide / std::max(w, h);
    return {w * s, h * s};
}

std::optional<std::size_t> rightmost_reference(std::span<const glm::vec3> translations) {
    if (translations.size() == 1) {
        return 0;
    }
    std::optional<std::size_t> best;
    float best_x = 0.0f;
    for (std::size_t i = 0; i < translations.size(); ++i) {
        // Strictly greater, so the first of equal screens wins, and starting from 0 leaves out
        // those at or left of the origin.
        if (translations[i].x > best_x) {
            best_x = translations[i].x;
            best = i;
        }
    }
    return best;
}

GridShape grid_shape(std::size_t monitors, std::int32_t columns) {
    const std::int32_t per_row = std::max(columns, 1);
    const auto n = static_cast<std::int32_t>(monitors);
    GridShape shape;
    // Five monitors in 3 columns give 3 columns and 2 rows, curved because of the columns. No
    // monitors give 0 columns, which grid_placement() cannot divide by.
    shape.columns = std::min(n, per_row);
    shape.rows = common_skf::saturating_cast<std::int32_t>(
        std::ceil(static_cast<float>(n) / static_cast<float>(per_row)));
    shape.curved = shape.rows >= 3 || shape.columns >= 3;
    return shape;
}

GridPlacement grid_placement(const GridShape& shape, std::size_t index, std::uint32_t pixel_width,
                             std::uint32_t pixel_height) {
    const auto i = static_cast<std::int32_t>(index);
    const std::int32_t column = i % shape.columns;
    const std::int32_t row = i / shape.columns;
    const WorldSize size = screen_world_size(pixel_width, pixel_height);

    GridPlacement placement;
    float x = (size.width + kColumnGap) * static_cast<float>(column);
    // Negated, not subtracted: the top row's y is -0.
    const float y = -static_cast<float>(row) * (size.height + kRowGap);
    float z = 0.0f;
    if (!shape.curved) {
        placement.translation = {x, y, z};
        return placement;
    }
    const float half = static_cast<float>(shape.columns - 1) * 0.5f;
    const float col = static_cast<float>(column);
    // Distance from the middle column, 0 there and 1 at the edge. In 5 columns, column 1 has d =
    // 0.5: it turns by -pi / 6 and stands at z = -1.25.
    const float d = half > 0.0f ? std::fabs(col - half) / half : 0.0f;
    float angle = 0.0f;
    if (shape.columns >= 3 && col != half) {
        angle = col < half ? -d * kOuterTurn : d * kOuterTurn;
    }
    z = half > 0.0f ? (1.0f - d) * kCentreDepth : kCentreDepth;
    if (angle != 0.0f) {
        // Turning narrows a screen, so it moves inward to close the gap: at pi / 3, k is 0.5 and a
        // screen 6.0 wide shifts by 1.5.
        const float k = 1.0f - std::cos(angle);
        x += angle > 0.0f ? -size.width * 0.5f * k : size.width * 0.5f * k;
        z += k * 0.1f;
    }
    placement.translation = {x, y, z};
    placement.rotation =
        kScreenBaseRotation * glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f));
    return placement;
}

}  // namespace skyloom
