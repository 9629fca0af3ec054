#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace engine {

/// The windows the GUI layer drew in its last frame, in logical pixels of
/// the window it draws on (a resource of the GUI layer). Mesh picking takes
/// a press or release inside one for the GUI's, so it hits no mesh behind.
/// A header of its own, so picking reads it without linking the GUI.
struct GuiAreas {
    struct Rect {
        glm::vec2 position{0.0f};
        glm::vec2 size{0.0f};
        bool operator==(const Rect&) const = default;
    };

    /// The window the GUI draws on; none before its first frame.
    std::optional<Entity> window;
    std::vector<Rect> rects;

    /// Half-open like the GUI's own hover test: the far edges are outside.
    bool contains(Entity on, glm::vec2 point) const {
        return window == on && std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
                   return point.x >= r.position.x && point.y >= r.position.y &&
                          point.x < r.position.x + r.size.x && point.y < r.position.y + r.size.y;
               });
    }
};

}  // namespace engine
