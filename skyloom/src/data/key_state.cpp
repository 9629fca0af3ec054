/*
 * Tells whether a bound key is down and converts between binding values and native keys. A named
 * key is looked up by its KeyCode, an unidentified one through native_key_of.
 */
#include "data/key_state.hpp"

namespace skyloom {

bool KeyState::held(const KeyValue& key) const {
    if (key.code != engine::KeyCode::Unidentified) {
        return keys.pressed(key.code);
    }
    // A value without an Xkb code has no native key and counts as not held.
    const auto native = native_key_of(key);
    return native && native_keys.pressed(*native);
}

bool KeyState::just_pressed(const KeyValue& key) const {
    if (key.code != engine::KeyCode::Unidentified) {
        return keys.just_pressed(key.code);
    }
    const auto native = native_key_of(key);
    return native && native_keys.just_pressed(*native);
}

KeyValue key_value_of(engine::NativeKey key) {
    // native_key_of accepts just this kind, so the conversion works both ways.
    return KeyValue::unidentified({NativeKeyCode::Kind::Xkb, key.code});
}

std::optional<engine::NativeKey> native_key_of(const KeyValue& key) {
    if (key.code != engine::KeyCode::Unidentified || key.native.kind != NativeKeyCode::Kind::Xkb) {
        return std::nullopt;
    }
    return engine::NativeKey{key.native.code};
}

}  // namespace skyloom
