/*
 * Draws the glasses settings and the calibration controls from one GlassState. The settings panel
 * edits the stored record in place and gathers every change into one flag, so a frame saves at
 * most once. The calibration panel only reads the state and sends commands; the buttons it shows
 * change once the state does.
 */
#include "controller_ui/widgets/glasses_panels.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string_view>

#include <imgui.h>

namespace skyloom {
namespace {

constexpr std::array<std::string_view, 5> kInstructions{
    "2. Keep them completely still during calibration",
    "3. Avoid magnetic interference",
    "4. Calibration takes 5-10 seconds",
    "5. Repeat if results are unsatisfactory",
    "6. Apply calibration when satisfied",
};

constexpr std::string_view kSpaceHint = "Press space as shortcut to calibrate";

// One axis: its sensitivity slider without a label, then its inversion.
bool axis_row(Gui& gui, std::string_view id, float& sensitivity, std::string_view invert,
              bool& inverted) {
    // The slider runs first and |= always evaluates the checkbox, so both are drawn even when the
    // slider has changed.
    bool changed = gui.slider(id, sensitivity, 0.0F, 5.0F);
    gui.same_line();
    changed |= gui.checkbox(invert, inverted);
    return changed;
}

}  // namespace

void glasses_panel(Gui& gui, common_skf::Store<GlassState>& glasses) {
    GlassState& g = glasses.value_mut();
    gui.text("Glasses: " + g.name);
    bool changed = gui.checkbox("Pause 3DOF", g.pause_3dof);
    changed |= axis_row(gui, "##yaw", g.yaw_sensitivity, "Invert | Yaw", g.invert_yaw);
    changed |= axis_row(gui, "##pitch", g.pitch_sensitivity, "Invert | Pitch", g.invert_pitch);
    changed |= axis_row(gui, "##roll", g.roll_sensitivity, "Invert | Roll", g.invert_roll);
    // A value brought into range as it is shown is saved, but only a move of
    // "All" itself sets the three axes.
    const float all =
        std::isnan(g.glasses_sensitivity) ? 0.0F : std::clamp(g.glasses_sensitivity, 0.0F, 5.0F);
    // Clamping here first matters because gui.slider also reports a value it had to clamp, which
    // below would pass for a move of "All". A stored 7.5 becomes 5 and is saved, yet the axes keep
    // their own values.
    changed |= all != g.glasses_sensitivity || std::isnan(g.glasses_sensitivity);
    g.glasses_sensitivity = all;
    if (gui.slider("All", g.glasses_sensitivity, 0.0F, 5.0F)) {
        // The axis rows are already drawn, so they show the new value from the next frame.
        g.yaw_sensitivity = g.pitch_sensitivity = g.roll_sensitivity = g.glasses_sensitivity;
        changed = true;
    }
    if (changed) {
        // A failed save is logged by the store; the values keep working.
        (void)glasses.save();
    }
}

float shown_calibration_progress(const GlassState& glasses) {
    const float p = glasses.calibration_progress.value_or(0.0F);
    // NaN needs its own test because std::clamp would return it unchanged.
    return std::isnan(p) ? 0.0F : std::clamp(p, 0.0F, 1.0F);
}

void calibration_panel(Gui& gui, const GlassState& glasses,
                       engine::EventWriter<ar_bridge::FusionCommand>& commands) {
    using ar_bridge::FusionCommand;
    // Tested before is_calibrated, so a calibration running while an earlier one still counts
    // shows its progress and the stop button.
    if (glasses.is_calibrating) {
        gui.text("🔄 Calibrating... Keep glasses still!");
        // The width of -FLT_MIN stretches the bar to the right edge, and the text replaces ImGui's
        // percentage.
        ImGui::ProgressBar(shown_calibration_progress(glasses), ImVec2(-FLT_MIN, 0.0F), "Progress");
        gui.record("Progress");
        if (gui.button("Stop Calibration")) {
            commands.send(FusionCommand::StopCalibration);
        }
    } else if (glasses.is_calibrated) {
        if (gui.button("Reset Calibration")) {
            commands.send(FusionCommand::ResetCalibration);
        }
        gui.text(kSpaceHint);
    } else {
        if (gui.button("Calibrate")) {
            commands.send(FusionCommand::StartCalibration);
        }
        gui.text(kSpaceHint);
    }
    gui.section("Calibration Instructions", [&] {
        for (const std::string_view line : kInstructions) {
            gui.text(line);
        }
    });
}

}  // namespace skyloom
