#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace engine {

/// A desktop monitor (a component on an entity of its own, spawned and
/// despawned by the monitor poll as monitors come and go).
struct Monitor {
    std::optional<std::string> name;
    /// The window system's id, the same one the platform layer reports.
    std::uint32_t id = 0;
    glm::ivec2 physical_position{0};
    glm::uvec2 physical_size{0};
    /// Millihertz; none when the mode reports no rate.
    std::optional<std::uint32_t> refresh_rate_millihertz;
    double scale_factor = 1.0;

    bool contains(glm::ivec2 p) const {
        const glm::ivec2 end = physical_position + glm::ivec2(physical_size);
        return p.x >= physical_position.x && p.y >= physical_position.y && p.x < end.x &&
               p.y < end.y;
    }
    bool operator==(const Monitor&) const = default;
};

/// Sent when a monitor entity is spawned (at start-up: one per monitor, in
/// the window system's order).
struct MonitorAdded {
    Entity monitor;
};
/// Sent when a monitor is gone; the entity is despawned in the same frame.
struct MonitorRemoved {
    Entity monitor;
};

}  // namespace engine
