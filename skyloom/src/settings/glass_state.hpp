#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <glm/gtc/quaternion.hpp>

#include "common_skf/debug_form.hpp"
#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"
#include "platform/app_data_folders.hpp"

namespace skyloom {

/// Head-tracking settings of one pair of glasses (store "glasses_state_" +
/// name). Only the fields up to glasses_sensitivity are stored; the rest
/// live in memory and start at their defaults on every load.
struct GlassState {
    /// The glasses' model name with every blank as "_".
    std::string name;
    bool pause_3dof = false;
    float yaw_sensitivity = 1.0F;
    bool invert_yaw = false;
    float pitch_sensitivity = 1.0F;
    bool invert_pitch = false;
    float roll_sensitivity = 1.0F;
    bool invert_roll = false;
    /// Shown and edited by the controller window; head tracking does not apply it.
    float glasses_sensitivity = 1.0F;

    glm::quat glasses_reference{1.0F, 0.0F, 0.0F, 0.0F};
    glm::quat camera_base_rotation{1.0F, 0.0F, 0.0F, 0.0F};
    /// The latest head orientation.
    glm::quat quat{1.0F, 0.0F, 0.0F, 0.0F};
    bool is_calibrated = false;
    bool is_calibrating = false;
    /// 0 to 1 while a calibration runs.
    std::optional<float> calibration_progress;

    bool operator==(const GlassState&) const = default;
};

}  // namespace skyloom

template <>
struct common_skf::RecordFields<skyloom::GlassState> {
    using R = skyloom::GlassState;
    static constexpr std::string_view name = "GlassState";
    static constexpr auto fields = std::tuple{
        field("name", &R::name),
        field("pause_3dof", &R::pause_3dof),
        field("yaw_sensitivity", &R::yaw_sensitivity),
        field("invert_yaw", &R::invert_yaw),
        field("pitch_sensitivity", &R::pitch_sensitivity),
        field("invert_pitch", &R::invert_pitch),
        field("roll_sensitivity", &R::roll_sensitivity),
        field("invert_roll", &R::invert_roll),
        field("glasses_sensitivity", &R::glasses_sensitivity),
    };
};

/// Every field, the in-memory ones too, quaternions as `Quat(x, y, z, w)`.
template <>
struct common_skf::DebugForm<skyloom::GlassState> {
    static void write(std::string& out, const skyloom::GlassState& state);
};

namespace skyloom {

/// The model name with every blank as "_".
std::string glasses_file_name(std::string_view model_name);

/// "glasses_state_" + glasses_file_name(model_name).
std::string glass_state_store_name(std::string_view model_name);

/// The defaults, named for these glasses.
GlassState glass_state_default(std::string_view model_name);

/// Opens the glasses' store as common_skf::load_persistent does (a damaged
/// file is rebuilt; a second failure throws FatalError).
common_skf::Store<GlassState> load_glass_state(
    std::string_view model_name,
    const platform::AppDataFolders& folders = platform::AppDataFolders());

}  // namespace skyloom
