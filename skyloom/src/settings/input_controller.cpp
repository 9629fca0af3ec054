/*
 * Builds the navigation settings a store starts from: a table pairs actions with keys, and a loop
 * turns the pairs into one-key combinations. Speeds, sensitivities and mouse buttons are not set
 * here and keep the struct's member initializers.
 */
#include "settings/input_controller.hpp"

#include <utility>

namespace skyloom {

InputController input_controller_default() {
    using engine::KeyCode;
    constexpr std::pair<InputAction, KeyCode> kDefaults[] = {
        {InputAction::Forward, KeyCode::KeyW},
        {InputAction::Back, KeyCode::KeyS},
        {InputAction::Left, KeyCode::KeyA},
        {InputAction::Right, KeyCode::KeyD},
        {InputAction::Up, KeyCode::KeyE},
        {InputAction::Down, KeyCode::KeyQ},
        {InputAction::Run, KeyCode::ShiftLeft},
        {InputAction::Recenter, KeyCode::KeyR},
        {InputAction::StartCalibration, KeyCode::Space},
        {InputAction::CurvatureIncrease, KeyCode::KeyC},
        {InputAction::CurvatureDecrease, KeyCode::KeyV},
        {InputAction::SyncDisplaysPositions, KeyCode::KeyP},
    };
    InputController controller;
    for (const auto& [action, key] : kDefaults) {
        // Assigns the whole combination, so a second table row for the same action would replace
        // the first key, not add to it.
        controller.key_bindings[action] = {KeyValue::key(key)};
    }
    return controller;
}

}  // namespace skyloom
