#pragma once

#include <optional>

#include "engine/window/input.hpp"
#include "settings/key_value.hpp"

namespace skyloom {

/// The two keyboard states of the engine: keys it names, and keys it has no
/// KeyCode for, by their X keycode.
struct KeyState {
    const engine::ButtonInput<engine::KeyCode>& keys;
    const engine::ButtonInput<engine::NativeKey>& native_keys;

    /// Held now. An unidentified key matches by its Xkb code; other native
    /// kinds never come from this platform.
    bool held(const KeyValue& key) const;
    /// Went down in this frame.
    bool just_pressed(const KeyValue& key) const;
};

/// The binding value of a key the engine has no KeyCode for.
KeyValue key_value_of(engine::NativeKey key);

/// The native key a binding value stands for: only an unidentified key with
/// an Xkb code has one.
std::optional<engine::NativeKey> native_key_of(const KeyValue& key);

}  // namespace skyloom
