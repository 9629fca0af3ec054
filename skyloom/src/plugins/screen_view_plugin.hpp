#pragma once

#include "engine/app.hpp"

namespace skyloom {

/// The screens of the shown monitors. Registers no resource or event of its
/// own; its systems come with the screen view itself.
struct ScreenViewPlugin {
    void build(engine::App&) const {}
};

}  // namespace skyloom
