#pragma once

#include "capture/desktop.hpp"
#include "capture/video_renderer.hpp"
#include "capture/video_renderer_pointer.hpp"
#include "data/app_state.hpp"
#include "engine/observer.hpp"
#include "engine/picking/mesh_picking.hpp"
#include "engine/query.hpp"

namespace skyloom {

/// A screen's observer of presses with any button: while display control is
/// on, the pressed screen becomes the held one, held by that button.
void pointer_down(engine::Trigger<engine::Pressed> trigger, AppState& state);

/// A screen's observer of clicks with any button: a short click moves the
/// system's pointer to the matching pixel of the monitor the screen shows
/// (its centre when the hit cannot be placed). No button is pressed.
void pointer_click(engine::Trigger<engine::Click> trigger, VideoRendererPointer& pointer,
                   engine::Query<const VideoRendererInfo&> screens, Desktop& desktop);

}  // namespace skyloom
