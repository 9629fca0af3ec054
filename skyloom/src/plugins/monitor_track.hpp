#pragma once

#include <optional>

#include "engine/app.hpp"
#include "engine/entity.hpp"

namespace skyloom {

/// The monitor the render window goes borderless full screen on, until the
/// delayed switch takes it.
struct DesiredMonitor {
    std::optional<engine::Entity> monitor;
};

/// True while the renderer has no pipeline waiting to compile.
struct PipelinesReady {
    bool ready = false;
};

/// Opens the render window and camera on the chosen monitor and picks the
/// first screens. Registers its resources; the tracking systems come with
/// the plugin itself.
struct MonitorTrack {
    void build(engine::App& app) const {
        app.init_resource<DesiredMonitor>().init_resource<PipelinesReady>();
    }
};

}  // namespace skyloom
