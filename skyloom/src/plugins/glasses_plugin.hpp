#pragma once

#include "engine/app.hpp"
#include "glasses/ar_bridge_link.hpp"

namespace skyloom {

/// The workspace's own glasses: registers the FusionEvent and FusionCommand
/// events, starts the bridge thread while the application is built and
/// keeps its channel ends as the ArBridge resource, then turns the camera
/// with the head (FixedPreUpdate) and keeps the glasses record, the
/// calibration overlay and the glasses popups (FixedUpdate).
struct GlassesPlugin {
    /// Tests keep the far channel ends instead of starting a thread.
    BridgeStarter start_bridge = start_detecting_bridge;

    void build(engine::App& app) const;
};

}  // namespace skyloom
