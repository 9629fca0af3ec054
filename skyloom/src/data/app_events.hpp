#pragma once

#include <string>
#include <vector>

#include "common_skf/display_setups.hpp"
#include "common_skf/rendering_window.hpp"

namespace skyloom {

/// Asks the screen view to lay out a saved display setup: the monitors are
/// paired in order with the saved placements.
struct AppEvents {
    std::string setup_name;
    std::vector<common_skf::Transform> transforms;
    std::vector<common_skf::RenderingWindow> monitors;
};

}  // namespace skyloom
