#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace engine {

/// An entity id: a slot index plus the generation of that slot, so an id kept
/// after its entity was despawned never names the entity that reuses the slot.
struct Entity {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    auto operator<=>(const Entity&) const = default;
};

/// The one diagnostic form of an entity, "<index>v<generation>" (e.g. "4v1"),
/// used wherever an entity is printed.
std::string to_string(Entity entity);

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{e.generation} << 32) | e.index);
    }
};

template <>
struct fmt::formatter<engine::Entity> : fmt::formatter<std::string> {
    template <typename FormatContext>
    auto format(engine::Entity e, FormatContext& ctx) const {
        return fmt::formatter<std::string>::format(engine::to_string(e), ctx);
    }
};
