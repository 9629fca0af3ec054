#pragma once

#include "engine/app.hpp"

namespace skyloom {

/// Timed popups. Registers nothing until its system exists.
struct PopupPlugin {
    void build(engine::App&) const {}
};

}  // namespace skyloom
