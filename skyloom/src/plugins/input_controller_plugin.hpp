#pragma once

#include "common_skf/settings_store.hpp"
#include "engine/app.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// Keyboard and mouse navigation. Loads the bindings store
/// "skyloom_keybindings" as the InputController resource (a store that
/// cannot be rebuilt throws FatalError); the navigation systems come with the
/// navigation itself.
struct InputControllerPlugin {
    void build(engine::App& app) const {
        app.insert_resource(
            common_skf::load_persistent(kInputControllerStore, input_controller_default()));
    }
};

}  // namespace skyloom
