/*
 * Builds the default hotkey table, in which one event has a key combination and the others are
 * present but unassigned.
 */
#include "settings/global_hot_keys.hpp"

namespace skyloom {

GlobalHotKeys global_hot_keys_default() {
    using engine::KeyCode;
    GlobalHotKeys keys;
    keys.hotkeys[HotKeyEvent::BackToSkyloom] =
        KeyCombination{KeyValue::key(KeyCode::SuperLeft), KeyValue::key(KeyCode::KeyE)};
    keys.hotkeys[HotKeyEvent::BringAppToCurrentDisplay] = std::nullopt;
    keys.hotkeys[HotKeyEvent::Recenter] = std::nullopt;
    return keys;
}

}  // namespace skyloom
