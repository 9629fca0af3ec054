#pragma once

#include "engine/app.hpp"
#include "engine/gui/gui_plugin.hpp"

namespace skyloom {

/// The controller window. Adds the immediate-mode GUI layer; the window
/// itself comes with the plugin.
struct ControllerUiPlugin {
    void build(engine::App& app) const { app.add_plugin(engine::GuiPlugin{}); }
};

}  // namespace skyloom
