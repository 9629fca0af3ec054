#pragma once

#include <optional>
#include <string_view>

#include "engine/query.hpp"
#include "engine/window/monitor.hpp"
#include "engine/world.hpp"

namespace bench {

/// The fixture's monitor of that name (LEFT or RIGHT), once the window plugin
/// has listed the monitors.
inline std::optional<engine::Entity> fixture_monitor(engine::World& world, std::string_view name) {
    for (auto [entity, monitor] : engine::Query<engine::Entity, const engine::Monitor&>(world)) {
        if (monitor.name == name) {
            return entity;
        }
    }
    return std::nullopt;
}

}  // namespace bench
