#pragma once

#include <cstdint>

#include "capture/video_renderer.hpp"
#include "common_skf/settings_store.hpp"
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/input.hpp"
#include "settings/glass_state.hpp"
#include "settings/hot_key_event.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

using RecenterCameras = engine::Query<engine::Transform&, engine::With<engine::Camera>>;
/// The screens' placements, in query order.
using RecenterScreens = engine::Query<const engine::Transform&, engine::With<VideoRendererInfo>,
                                      engine::Without<engine::Camera>>;

/// Puts the camera 5 units in front of a screen, looking at its centre, and
/// makes the glasses' current orientation the reference of head tracking.
/// Digit1 to Digit9 pick a screen (in query order); the Recenter binding or
/// hotkey steps to the next one, after any digit of the same frame. The
/// chosen index survives between frames and is never reset. With no screen
/// nothing happens and the frame's hotkey events stay unread; with other
/// than one camera only the index changes.
void recenter_screen(engine::Local<std::uint32_t>& index,
                     const engine::ButtonInput<engine::KeyCode>& keyboard,
                     const engine::ButtonInput<engine::NativeKey>& native_keys,
                     RecenterCameras& cameras, RecenterScreens& screens,
                     const common_skf::Store<InputController>& input,
                     common_skf::Store<GlassState>* state,
                     engine::EventReader<HotKeyEvent>& hotkeys);

/// Adds recenter_screen to Update while the GUI wants no input.
struct RecenterPlugin {
    void build(engine::App& app) const;
};

}  // namespace skyloom
