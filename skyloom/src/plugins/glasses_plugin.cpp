/*
 * Wires up the glasses: head tracking runs in FixedPreUpdate and passes on the events that
 * glass_state_loader handles in FixedUpdate.
 */
#include "plugins/glasses_plugin.hpp"

#include "glasses/glass_state_loader.hpp"
#include "glasses/head_tracking.hpp"

namespace skyloom {

void GlassesPlugin::build(engine::App& app) const {
    app.add_event<ar_bridge::FusionEvent>()
        .add_event<ar_bridge::FusionCommand>()
        .insert_resource(ar_bridge_start(start_bridge))
        .add_systems(engine::FixedPreUpdate, glasses_event_system)
        .add_systems(engine::FixedUpdate, glass_state_loader);
}

}  // namespace skyloom
