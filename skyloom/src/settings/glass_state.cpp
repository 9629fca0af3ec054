/*
 * Derives each glasses model's store name and default settings from its model name, opens that
 * store, and writes the full state in readable form. Every name goes through glasses_file_name, so
 * the store name and the name kept inside the record agree.
 */
#include "settings/glass_state.hpp"

#include <algorithm>

#include "settings/quat_conversion.hpp"

namespace skyloom {

std::string glasses_file_name(std::string_view model_name) {
    std::string name(model_name);
    // Only the space character is replaced: "Model A 1" becomes "Model_A_1". "Model A" and
    // "Model_A" therefore share one store.
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string glass_state_store_name(std::string_view model_name) {
    return "glasses_state_" + glasses_file_name(model_name);
}

GlassState glass_state_default(std::string_view model_name) {
    GlassState state;
    state.name = glasses_file_name(model_name);
    return state;
}

common_skf::Store<GlassState> load_glass_state(std::string_view model_name,
                                               const platform::AppDataFolders& folders) {
    return common_skf::load_persistent(glass_state_store_name(model_name),
                                       glass_state_default(model_name), folders);
}

}  // namespace skyloom

// The fields are listed by hand because RecordFields leaves out the in-memory ones. A new member
// of GlassState must be added here to show up in the output.
void common_skf::DebugForm<skyloom::GlassState>::write(std::string& out,
                                                       const skyloom::GlassState& state) {
    using skyloom::to_bridge;
    // The type name is taken from RecordFields, so both forms use the same one.
    DebugStruct(out, RecordFields<skyloom::GlassState>::name)
        .field("name", state.name)
        .field("pause_3dof", state.pause_3dof)
        .field("yaw_sensitivity", state.yaw_sensitivity)
        .field("invert_yaw", state.invert_yaw)
        .field("pitch_sensitivity", state.pitch_sensitivity)
        .field("invert_pitch", state.invert_pitch)
        .field("roll_sensitivity", state.roll_sensitivity)
        .field("invert_roll", state.invert_roll)
        .field("glasses_sensitivity", state.glasses_sensitivity)
        .field("glasses_reference", to_bridge(state.glasses_reference))
        .field("camera_base_rotation", to_bridge(state.camera_base_rotation))
        .field("quat", to_bridge(state.quat))
        .field("is_calibrated", state.is_calibrated)
        .field("is_calibrating", state.is_calibrating)
        .field("calibration_progress", state.calibration_progress)
        .finish();
}
