/*
 * Answers from the binding map and the keyboard state alone, keeping nothing between calls.
 */
#include "action_just_pressed.hpp"

#include <algorithm>

namespace skyloom {

bool action_just_pressed(const std::map<InputAction, KeyCombination>& bindings,
                         const KeyState& keyboard, InputAction action) {
    const auto binding = bindings.find(action);
    // std::all_of is true for an empty range, so this check keeps an empty combination from
    // firing.
    if (binding == bindings.end() || binding->second.empty()) {
        return false;
    }
    return std::all_of(binding->second.begin(), binding->second.end(),
                       [&](const KeyValue& key) { return keyboard.just_pressed(key); });
}

}  // namespace skyloom
