#pragma once

#include <glm/gtc/quaternion.hpp>

#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "common_skf/settings_store.hpp"
#include "engine/event.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/transform.hpp"
#include "glasses/ar_bridge_link.hpp"
#include "settings/glass_state.hpp"

namespace skyloom {

/// The camera rotation for the head orientation `head`: its turn from
/// `glasses_reference`, split into yaw (about Y), pitch (X) and roll (Z),
/// each inverted and scaled as the settings say, rebuilt in that order and
/// applied before `camera_base_rotation`.
glm::quat head_tracked_rotation(const GlassState& state, const glm::quat& head);

/// Once per fixed step (FixedPreUpdate): passes the world's FusionCommand
/// events to the bridge ("Sending fusion command: <name>"), then drains the
/// bridge's events. Each orientation turns every camera, while a glasses
/// record is loaded and head tracking is not paused; otherwise the run
/// stops at that orientation, so the bridge is held back to one per step.
/// Every other event goes on to the world's FusionEvent events.
void glasses_event_system(engine::EventReader<ar_bridge::FusionCommand>& commands,
                          engine::EventWriter<ar_bridge::FusionEvent> events,
                          engine::Query<engine::Transform&, engine::With<engine::Camera>>& cameras,
                          common_skf::Store<GlassState>* state, ArBridge& bridge);

}  // namespace skyloom
