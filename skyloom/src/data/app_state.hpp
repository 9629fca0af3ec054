#pragma once

#include <optional>

#include "data/screen_hold.hpp"
#include "engine/entity.hpp"

namespace skyloom {

/// The workspace's selection state (a resource; never stored).
struct AppState {
    /// The held screen: keyboard and mouse navigation then move it instead
    /// of the camera.
    std::optional<ScreenHold> hold;
    /// The 3D camera, spawned with the render window.
    std::optional<engine::Entity> camera;
    /// While set, pressing a screen holds it.
    bool display_control_enabled = true;
};

}  // namespace skyloom
