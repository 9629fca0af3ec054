/*
 * Carries commands to the bridge and turns the orientations it returns into camera rotations.
 * glasses_event_system sends first, then reads until the channel is empty or an orientation cannot
 * be used; the other events it passes on are what glass_state_loader reads.
 */
#include "glasses/head_tracking.hpp"

#include <variant>

#include "ar_bridge/quat.hpp"
#include "common_skf/enum_variants.hpp"
#include "common_skf/line_printer.hpp"
#include "settings/quat_conversion.hpp"

namespace skyloom {
namespace {

// The sign changes before scaling: 0.2 inverted at sensitivity 1.5 gives -0.3, and sensitivity 0
// switches the axis off.
float tracked_angle(float angle, bool invert, float sensitivity) {
    return (invert ? -angle : angle) * sensitivity;
}

void forward_commands(engine::EventReader<ar_bridge::FusionCommand>& commands, ArBridge& bridge) {
    for (const ar_bridge::FusionCommand command : commands.read()) {
        common_skf::println("Sending fusion command: {}", common_skf::variant_name(command));
        bridge.queue(command);
    }
    // Runs even when no new command came, so that commands left by a full channel get another try.
    bridge.send_waiting();
}

}  // namespace

glm::quat head_tracked_rotation(const GlassState& state, const glm::quat& head) {
    // For a unit quaternion the conjugate is the inverse, so a head at the reference gives no turn
    // and the camera rests at camera_base_rotation.
    const ar_bridge::EulerYxz turn =
        ar_bridge::euler_yxz(to_bridge(glm::conjugate(state.glasses_reference) * head));
    const ar_bridge::Quat tracked = ar_bridge::quat_from_euler_yxz(
        tracked_angle(turn.y, state.invert_yaw, state.yaw_sensitivity),
        tracked_angle(turn.x, state.invert_pitch, state.pitch_sensitivity),
        tracked_angle(turn.z, state.invert_roll, state.roll_sensitivity));
    return to_glm(tracked) * state.camera_base_rotation;
}

void glasses_event_system(engine::EventReader<ar_bridge::FusionCommand>& commands,
                          engine::EventWriter<ar_bridge::FusionEvent> events,
                          engine::Query<engine::Transform&, engine::With<engine::Camera>>& cameras,
                          common_skf::Store<GlassState>* state, ArBridge& bridge) {
    forward_commands(commands, bridge);
    while (auto event = bridge.try_recv()) {
        const auto* update = std::get_if<ar_bridge::fusion_event::UpdateImu>(&*event);
        if (update == nullptr) {
            events.send(std::move(*event));
            continue;
        }
        if (state == nullptr || state->value().pause_3dof) {
            return;
        }
        GlassState& glasses = state->value_mut();
        // Stored as received, before any inversion or scaling.
        glasses.quat = to_glm(update->orientation);
        const glm::quat rotation = head_tracked_rotation(glasses, glasses.quat);
        // Each orientation overwrites the one before, so after several in one step the cameras
        // keep the last.
        for (engine::Transform& camera : cameras) {
            camera.rotation = rotation;
        }
    }
}

}  // namespace skyloom
