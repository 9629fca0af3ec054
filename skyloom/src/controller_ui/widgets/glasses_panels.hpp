#pragma once

#include "ar_bridge/fusion_command.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/widgets/gui.hpp"
#include "engine/event.hpp"
#include "settings/glass_state.hpp"

namespace skyloom {

/// The glasses section: name, "Pause 3DOF", each axis' sensitivity and
/// inversion, and "All", which sets the three sensitivities. A change
/// (also a value brought into 0 to 5 as it is shown) saves the record in
/// its frame.
void glasses_panel(Gui& gui, common_skf::Store<GlassState>& glasses);

/// The calibration section by the bridge's state: calibrating (progress and
/// "Stop Calibration"), calibrated ("Reset Calibration") or idle
/// ("Calibrate"), then the instructions. Each click writes one command.
void calibration_panel(Gui& gui, const GlassState& glasses,
                       engine::EventWriter<ar_bridge::FusionCommand>& commands);

/// The bar's fill: the progress within 0 to 1, 0 when none is reported.
float shown_calibration_progress(const GlassState& glasses);

}  // namespace skyloom
