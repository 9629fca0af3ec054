#pragma once

#include <glm/vec2.hpp>

#include "engine/window/window.hpp"

namespace skyloom {

/// The pointer to the middle of the window, which then asks for the focus
/// (the window sync warps the cursor and raises the window).
inline void centre_cursor_and_focus(engine::Window& window) {
    const glm::vec2 centre = window.logical_size() / 2.0F * window.scale_factor;
    window.cursor_position = glm::dvec2(centre);
    window.focused = true;
}

}  // namespace skyloom
