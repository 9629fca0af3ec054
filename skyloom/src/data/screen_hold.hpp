#pragma once

#include "engine/entity.hpp"
#include "engine/window/input.hpp"

namespace skyloom {

/// A screen the user pressed while display control was on, and the button
/// that pressed it: that button's release lets the screen go, as the left
/// and the right button's releases do.
struct ScreenHold {
    engine::Entity screen;
    engine::MouseButton button;
    bool operator==(const ScreenHold&) const = default;
};

}  // namespace skyloom
