#pragma once

#include "engine/gui/gui_plugin.hpp"

namespace skyloom {

/// Run condition of every system that reacts to raw keyboard or mouse input:
/// true while the GUI layer wants none of it, or is absent.
bool gui_wants_no_input(const engine::GuiWantsInput* wants);

}  // namespace skyloom
