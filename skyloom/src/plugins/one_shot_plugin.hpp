#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/commands.hpp"
#include "engine/system.hpp"

namespace engine {
class App;
}

namespace skyloom {

/// The layout actions that run only on request.
enum class OneShotKind : std::uint8_t {
    SyncDisplayPositions = 0,
    ZoomOutCamera = 1,
    ResetDisplays = 2,
};

/// The registered layout actions by kind (a resource, filled once when the
/// plugin is built; it always holds every kind).
struct OneShotSystems {
    std::unordered_map<OneShotKind, engine::SystemId> systems;

    /// Queues one run of the action; it runs when the queued commands are
    /// applied, after the calling system.
    void run_one_shot_system(engine::Commands& commands, OneShotKind kind) const;
};

/// Registers the three layout actions: writing the screens' arrangement back
/// to the desktop as display positions, pulling the camera back to see every
/// screen, and laying the screens out again as a grid.
struct OneShotPlugin {
    void build(engine::App& app) const;
};

}  // namespace skyloom
