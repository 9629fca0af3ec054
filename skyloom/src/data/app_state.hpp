#pragma once

#include <optional>

#include "engine/entity.hpp"
#include "engine/window/input.hpp"

namespace skyloom {

/// The workspace's selection state (a resource; never stored).
struct AppState {
    /// The screen the user pressed while display control was on; keyboard and
    /// mouse navigation then move it instead of the camera.
    std::optional<engine::Entity> held_screen;
    /// The button whose press made held_screen: its release lets the screen
    /// go, as the left and the right button's releases do.
    std::optional<engine::MouseButton> held_button;
    /// The 3D camera, spawned with the render window.
    std::optional<engine::Entity> camera;
    /// While set, pressing a screen makes it held_screen.
    bool display_control_enabled = true;
};

}  // namespace skyloom
