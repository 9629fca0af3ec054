#pragma once

#include "common_skf/settings_store.hpp"
#include "engine/app.hpp"
#include "settings/global_hot_keys.hpp"
#include "settings/hot_key_event.hpp"

namespace skyloom {

/// Global hotkeys. Loads the store "global_keybindings" as the GlobalHotKeys
/// resource (a store that cannot be rebuilt throws FatalError) and registers
/// HotKeyEvent; the input hook thread comes with the plugin itself.
struct HotkeyPlugin {
    void build(engine::App& app) const {
        app.insert_resource(
               common_skf::load_persistent(kGlobalHotKeysStore, global_hot_keys_default()))
            .add_event<HotKeyEvent>();
    }
};

}  // namespace skyloom
