#pragma once

#include <map>

#include "key_state.hpp"
#include "settings/input_action.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// True when the action is bound and every key of its combination went down
/// in this frame; a key the engine has no code for counts by its X keycode.
/// An action without an entry, or with an empty combination, never fires.
bool action_just_pressed(const std::map<InputAction, KeyCombination>& bindings,
                         const KeyState& keyboard, InputAction action);

}  // namespace skyloom
