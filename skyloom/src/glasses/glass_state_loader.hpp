#pragma once

#include <string>
#include <vector>

#include "ar_bridge/fusion_event.hpp"
#include "common_skf/settings_store.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/event.hpp"
#include "engine/query.hpp"
#include "engine/render/ui.hpp"
#include "engine/system_param.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "settings/glass_state.hpp"

namespace skyloom {

/// Marks the calibration overlay's text (a component).
struct CalibrationProgress {};

/// "Calibrating <p>%", p the progress (0 to 1) as a whole percentage,
/// saturated to 0..255 (NaN shows 0).
std::string calibration_label(float progress);

/// The overlay text entities, for their label.
using CalibrationOverlays =
    engine::Query<engine::Entity, engine::Text&, engine::With<CalibrationProgress>>;

/// Once per fixed step (FixedUpdate): keeps the glasses record, the
/// calibration overlay, the calibration messages to the shell and the
/// glasses popups in step with the bridge's events. `Calibrated` events
/// that find no record yet wait in `pending` for the first run that finds
/// one, and are then applied newest first after that run's own events.
void glass_state_loader(engine::Commands& commands,
                        engine::EventReader<ar_bridge::FusionEvent>& fusion_events,
                        engine::EventWriter<ipc_messages::ServerMessage> server_messages,
                        common_skf::Store<GlassState>* state, CalibrationOverlays& overlays,
                        engine::EventWriter<ipc_messages::ClientMessage> client_messages,
                        engine::Local<std::vector<ar_bridge::FusionEvent>>& pending);

}  // namespace skyloom
