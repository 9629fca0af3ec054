#pragma once

#include "engine/app.hpp"

namespace skyloom {

/// Recentering on the screens. Registers nothing until its system exists.
struct RecenterPlugin {
    void build(engine::App&) const {}
};

}  // namespace skyloom
