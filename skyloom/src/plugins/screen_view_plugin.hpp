#pragma once

#include "engine/app.hpp"

namespace skyloom {

/// The screens of the shown monitors: each frame `track_monitors` makes,
/// places, moves and removes them as the saved setups and the monitor
/// messages ask, `highlight_frame` outlines the held one and
/// `update_video_texture` brings in their captures. Registers no resource
/// or event of its own; it needs OneShotPlugin before it, and puts the
/// window system's capture facility in unless a ScreenCaptureSource is
/// there already.
struct ScreenViewPlugin {
    void build(engine::App& app) const;
};

}  // namespace skyloom
