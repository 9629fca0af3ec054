#pragma once

#include <map>

#include "engine/window/input.hpp"
#include "settings/input_action.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// True when the action is bound and every key of its combination went down
/// in this frame. An action without an entry, or with an empty combination,
/// never fires; so does a combination holding a key the engine does not
/// identify, since the keyboard state knows such keys by no code.
bool action_just_pressed(const std::map<InputAction, KeyCombination>& bindings,
                         const engine::ButtonInput<engine::KeyCode>& keyboard, InputAction action);

}  // namespace skyloom
