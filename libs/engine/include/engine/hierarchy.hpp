#pragma once

#include <vector>

#include "engine/entity.hpp"

namespace engine {

/// Set by World::add_child (or Commands::add_child); do not edit by hand.
struct Parent {
    Entity entity;
    bool operator==(const Parent&) const = default;
};

/// The children in the order they were added. Despawning an entity despawns
/// its children too.
struct Children {
    std::vector<Entity> entities;
    bool operator==(const Children&) const = default;
};

}  // namespace engine
