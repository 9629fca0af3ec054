#pragma once

#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "engine/app.hpp"

namespace skyloom {

/// The workspace's own glasses. Registers the bridge's events; the bridge
/// thread and the head tracking come with the plugin itself.
struct GlassesPlugin {
    void build(engine::App& app) const {
        app.add_event<ar_bridge::FusionEvent>().add_event<ar_bridge::FusionCommand>();
    }
};

}  // namespace skyloom
