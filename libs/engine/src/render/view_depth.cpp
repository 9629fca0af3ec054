#include "render/view_depth.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

namespace engine {

namespace {

/// A box this thin against its largest side is a plane, which cannot hide
/// a part of itself.
constexpr float kFlat = 1.0e-6f;

struct WindowRect {
    glm::vec2 min{FLT_MAX};
    glm::vec2 max{-FLT_MAX};

    bool empty() const { return min.x >= max.x || min.y >= max.y; }
    bool overlaps(const WindowRect& o) const {
        return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
    }
};

bool is_flat(const Aabb& box) {
    const glm::vec3 e = box.half_extents;
    return std::min({e.x, e.y, e.z}) <= kFlat * std::max({e.x, e.y, e.z});
}

/// The part of the window the box covers, in normalised device
/// coordinates; none when a corner is at or behind the camera's plane (the
/// box's picture is then unbounded) or not a number.
std::optional<WindowRect> window_rect(const glm::mat4& clip_from_mesh, const Aabb& box) {
    WindowRect rect;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 side{(corner & 1) != 0 ? 1.0f : -1.0f, (corner & 2) != 0 ? 1.0f : -1.0f,
                             (corner & 4) != 0 ? 1.0f : -1.0f};
        const glm::vec4 clip = clip_from_mesh * glm::vec4(box.center + side * box.half_extents, 1.0f);
        if (!(clip.w > FLT_EPSILON)) {
            return std::nullopt;
        }
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y)) {
            return std::nullopt;
        }
        rect.min = glm::min(rect.min, ndc);
        rect.max = glm::max(rect.max, ndc);
    }
    rect.min = glm::max(rect.min, glm::vec2(-1.0f));
    rect.max = glm::min(rect.max, glm::vec2(1.0f));
    return rect;
}

}  // namespace

bool needs_depth_test(const ViewDraw& view, std::span<const std::optional<Aabb>> bounds) {
    if (!view.lines.empty() || bounds.size() != view.items.size()) {
        return true;
    }
    const glm::mat4 view_projection = view.projection * view.view;
    std::vector<WindowRect> covered;
    covered.reserve(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (!bounds[i] || !is_flat(*bounds[i])) {
            return true;
        }
        const std::optional<WindowRect> rect =
            window_rect(view_projection * view.items[i].model, *bounds[i]);
        if (!rect) {
            return true;
        }
        if (rect->empty()) {
            continue;  // outside the window
        }
        if (std::any_of(covered.begin(), covered.end(),
                        [&](const WindowRect& other) { return other.overlaps(*rect); })) {
            return true;
        }
        covered.push_back(*rect);
    }
    return false;
}

}  // namespace engine
