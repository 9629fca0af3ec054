#pragma once

#include <glm/vec2.hpp>

#include "engine/window/input.hpp"

namespace engine {

/// The pointer's motion over this frame's polled positions, in physical
/// pixels (x right, y down); a resource zeroed at each poll. A window's
/// first position, the first after the pointer left it, and the echo of a
/// warp the engine asked for add nothing.
struct AccumulatedMouseMotion {
    glm::vec2 delta{0.0F};
};

/// The wheel over this frame (a resource zeroed at each poll): the summed
/// amounts and the unit of the last scroll.
struct AccumulatedMouseScroll {
    ScrollUnit unit = ScrollUnit::Line;
    glm::vec2 delta{0.0F};
};

}  // namespace engine
