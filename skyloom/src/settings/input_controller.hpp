#pragma once

#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"
#include "engine/window/input.hpp"
#include "settings/input_action.hpp"
#include "settings/key_value.hpp"

namespace skyloom {

/// A key combination, in the order the keys were recorded or listed.
using KeyCombination = std::vector<KeyValue>;

/// Store "skyloom_keybindings": navigation bindings and speeds. Files list
/// the bindings in action order; any order reads.
struct InputController {
    /// An action without an entry is never triggered.
    std::map<InputAction, KeyCombination> key_bindings;
    engine::MouseButton mouse_key_grab_to_move = engine::MouseButton::left();
    engine::MouseButton mouse_key_grab_to_rotate = engine::MouseButton::right();
    float sensitivity = 1.0F;
    float rotation_sensitivity = 0.02F;
    float walk_speed = 5.0F;
    float run_speed = 15.0F;

    bool operator==(const InputController&) const = default;
};

inline constexpr std::string_view kInputControllerStore = "skyloom_keybindings";

/// Each action bound to its one default key (W S A D E Q, left Shift, R,
/// Space, C V P).
InputController input_controller_default();

}  // namespace skyloom

template <>
struct common_skf::RecordFields<skyloom::InputController> {
    using R = skyloom::InputController;
    static constexpr std::string_view name = "InputController";
    static constexpr auto fields = std::tuple{
        field("key_bindings", &R::key_bindings),
        field("mouse_key_grab_to_move", &R::mouse_key_grab_to_move),
        field("mouse_key_grab_to_rotate", &R::mouse_key_grab_to_rotate),
        field("sensitivity", &R::sensitivity),
        field("rotation_sensitivity", &R::rotation_sensitivity),
        field("walk_speed", &R::walk_speed),
        field("run_speed", &R::run_speed),
    };
};
