/*
 * Turns keys, pointer motion, the wheel and pinches into movement of one target per frame: the
 * held screen while there is a hold, else the camera. run_input_controller picks the target,
 * refreshes its velocity from the movement keys, applies pinches, lets the keys turn or shift it
 * and applies the pointer last. The systems look their actions up in the bindings of the shared
 * InputController store. AppState's hold links the first two: once run_input_controller has ended
 * it, update_curvature, which runs next, has no screen to bend.
 */
#include "plugins/input_controller_plugin.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "capture/curved_plane_mesh.hpp"
#include "common_skf/line_printer.hpp"
#include "plugins/gui_wants_no_input.hpp"

namespace skyloom {
namespace {

using engine::MouseButton;

constexpr glm::vec3 kWorldX{1.0F, 0.0F, 0.0F};
constexpr glm::vec3 kWorldY{0.0F, 1.0F, 0.0F};
constexpr glm::vec3 kWorldZ{0.0F, 0.0F, 1.0F};

// Steps per frame (held keys, pinches), per pixel of pointer motion (drags)
// or per wheel line, not scaled by the frame's duration.
constexpr float kHeldForwardStep = 0.2F;
// Negative, so a positive pinch delta moves the target towards -Z: a delta of 0.1 gives -0.15.
constexpr float kPinchStep = -1.5F;
constexpr float kDragStep = 0.02F;
constexpr float kDragTurn = 0.004F;
constexpr float kWheelStep = 0.2F;
constexpr float kPixelsPerLine = 16.0F;
constexpr float kMinSpeedSquared = 1e-6F;

/// Turns about a world axis: the turn goes before the current rotation.
void turn_in_world(engine::Transform& transform, float angle, glm::vec3 axis) {
    transform.rotation = glm::angleAxis(angle, axis) * transform.rotation;
}

// Gives 1, -1 or 0. Opposite keys held together cancel to 0, which the callers treat like no key
// at all.
float axis(const KeyBindings& bindings, const KeyState& keys, InputAction positive,
           InputAction negative) {
    return (action_pressed(bindings, keys, positive) ? 1.0F : 0.0F) -
           (action_pressed(bindings, keys, negative) ? 1.0F : 0.0F);
}

// Held keys set the velocity outright, with no build-up; without a direction it shrinks by the
// damping share in each call. Damping is clamped to 0..1: 1 stops at once, 0 keeps the speed. The
// shrinking counts frames, not seconds.
void update_velocity(InputControllableEntity& entity, glm::vec3 direction, bool running,
                     const InputController& input) {
    if (direction == glm::vec3{0.0F}) {
        entity.velocity *= 1.0F - std::clamp(entity.damping, 0.0F, 1.0F);
        // Shrinking by a factor never reaches zero by itself, so a speed below 0.001 is cut to
        // zero. With damping 0.1, a speed of 1 gets there after 66 frames.
        if (glm::dot(entity.velocity, entity.velocity) < kMinSpeedSquared) {
            entity.velocity = glm::vec3{0.0F};
        }
        return;
    }
    // Normalizing keeps diagonals from being faster: right and forward together give about 0.707
    // of the speed on each axis. The zero vector, which has no direction to normalize, has
    // returned above.
    entity.velocity = glm::normalize(direction) * (running ? input.run_speed : input.walk_speed);
}

// Any button's press holds a screen, the middle click that brings the
// workspace back among them: the left and the right release end every hold,
// the holding button's release its own.
bool hold_ends(const engine::ButtonInput<MouseButton>& buttons, const AppState& state) {
    return buttons.any_just_released({MouseButton::left(), MouseButton::right()}) ||
           (state.hold && buttons.just_released(state.hold->button));
}

void drag_held_screen(engine::Transform& transform, glm::vec2 motion, bool move_held,
                      bool rotate_held, const engine::AccumulatedMouseScroll& scroll) {
    if (motion != glm::vec2{0.0F}) {
        if (move_held) {
            transform.translation.x += motion.x * kDragStep;
            // Pointer y grows downwards and world y upwards, hence the minus: a motion of (10, 5)
            // moves the screen by +0.2 in x and -0.1 in y.
            transform.translation.y -= motion.y * kDragStep;
        }
        if (rotate_held) {
            // One drag step turns about a single axis, that of the larger motion, so a slightly
            // slanted drag does not wobble. (10, 4) turns 0.04 radians about Y; a tie such as (5,
            // 5) goes to X.
            if (std::abs(motion.x) > std::abs(motion.y)) {
                turn_in_world(transform, motion.x * kDragTurn, kWorldY);
            } else {
                turn_in_world(transform, motion.y * kDragTurn, kWorldX);
            }
        }
    }
    float amount = scroll.delta.y;
    // Pixel scrolling is brought to lines first, so both kinds of wheel share one step: 32 pixels
    // count as 2 lines and move the screen by 0.4. This runs without any grab button or pointer
    // motion.
    if (scroll.unit == engine::ScrollUnit::Pixel) {
        amount /= kPixelsPerLine;
    }
    transform.translation.z += amount * kWheelStep;
}

void look_around(engine::Transform& camera, glm::vec2 motion, const InputController& input,
                 common_skf::Store<GlassState>* glass_state) {
    const float s = input.sensitivity / 180.0F;
    // Yaw is multiplied on the left, about the world's Y axis, and pitch on the right, about the
    // camera's own X axis. Swapping the sides would let a level camera pick up roll as it looks
    // around. A sensitivity of 1.8 makes 10 pixels 0.1 radians.
    camera.rotation = glm::angleAxis(-motion.x * s, kWorldY) * camera.rotation *
                      glm::angleAxis(-motion.y * s, kWorldX);
    if (glass_state != nullptr) {
        GlassState& glasses = glass_state->value_mut();
        // The two fields form a pair: the glasses' orientation and the camera rotation that
        // belongs to it. They must be written together, and after the turn above, or the base
        // would lack this frame's look.
        glasses.glasses_reference = glasses.quat;
        glasses.camera_base_rotation = camera.rotation;
    }
}

}  // namespace

// Unlike the two checks below, this hands back an empty combination as it is; only a missing entry
// gives nullopt.
std::optional<KeyCombination> action_keys(const KeyBindings& bindings, InputAction action) {
    const auto binding = bindings.find(action);
    if (binding == bindings.end()) {
        return std::nullopt;
    }
    return binding->second;
}

bool action_pressed(const KeyBindings& bindings, const KeyState& keyboard, InputAction action) {
    const auto binding = bindings.find(action);
    // The empty check is needed because all_of is true for an empty range.
    if (binding == bindings.end() || binding->second.empty()) {
        return false;
    }
    return std::all_of(binding->second.begin(), binding->second.end(),
                       [&](const KeyValue& key) { return keyboard.held(key); });
}

bool action_just_pressed(const KeyBindings& bindings, const KeyState& keyboard,
                         InputAction action) {
    const auto binding = bindings.find(action);
    if (binding == bindings.end() || binding->second.empty()) {
        return false;
    }
    // A chord fires only if its keys go down in the same frame. With Shift already held, a later
    // press of the second key does not trigger it.
    return std::all_of(binding->second.begin(), binding->second.end(),
                       [&](const KeyValue& key) { return keyboard.just_pressed(key); });
}

void run_input_controller(const engine::Time& time, const engine::AccumulatedMouseMotion& motion,
                          const engine::ButtonInput<MouseButton>& buttons,
                          const engine::AccumulatedMouseScroll& scroll,
                          const engine::ButtonInput<engine::KeyCode>& keys,
                          const engine::ButtonInput<engine::NativeKey>& native_keys,
                          engine::EventReader<engine::window_event::Pinched>& pinches,
                          AppState& state, common_skf::Store<GlassState>* glass_state,
                          const common_skf::Store<InputController>& input_store,
                          NavigationTargets targets) {
    // Taken once and used to the end, so the frame that ends the hold still finishes as a held
    // frame, on the same target, even though state.hold is reset on the way.
    const bool held = state.hold.has_value();
    const std::optional<engine::Entity> target = held ? state.hold->screen : state.camera;
    if (!target) {
        return;
    }
    auto found = targets.get(*target);
    if (!found) {
        return;
    }
    auto [transform, entity] = *found;
    const InputController& input = input_store.value();
    const KeyBindings& bindings = input.key_bindings;
    const KeyState keyboard{keys, native_keys};

    const bool move_held = held && buttons.pressed(input.mouse_key_grab_to_move);
    const bool rotate_held = held && buttons.pressed(input.mouse_key_grab_to_rotate);
    const float forward = axis(bindings, keyboard, InputAction::Forward, InputAction::Back);
    const float right = axis(bindings, keyboard, InputAction::Right, InputAction::Left);
    const float up = axis(bindings, keyboard, InputAction::Up, InputAction::Down);

    // Runs before the branches below, so the velocity follows the keys even in frames where they
    // turn or push the screen and the velocity itself is not applied.
    update_velocity(entity, {right, up, forward},
                    action_pressed(bindings, keyboard, InputAction::Run), input);

    for (const engine::window_event::Pinched& pinch : pinches.read()) {
        transform.translation.z += pinch.delta * kPinchStep;
    }

    // While the rotate button is held, the movement keys turn the screen instead of moving it, by
    // rotation_sensitivity radians per frame. Each turn is about a world axis, so with several
    // keys down the order Y, X, Z affects the result.
    if (rotate_held) {
        const float rs = input.rotation_sensitivity;
        if (right != 0.0F) {
            turn_in_world(transform, right * rs, kWorldY);
        }
        if (forward != 0.0F) {
            turn_in_world(transform, -forward * rs, kWorldX);
        }
        if (up != 0.0F) {
            turn_in_world(transform, up * rs, kWorldZ);
        }
    } else if (held && forward != 0.0F) {
        transform.translation.z += forward * kHeldForwardStep;
    } else {
        // Right and forward follow the target's rotation, but up stays the world's Y, so Up and
        // Down move vertically even when the camera is pitched. Forward is the local -Z:
        // unrotated, a forward velocity of 2 over 0.5 seconds moves z by -1.
        const glm::vec3 own_right = transform.rotation * kWorldX;
        const glm::vec3 own_forward = transform.rotation * -kWorldZ;
        transform.translation += (own_right * entity.velocity.x + kWorldY * entity.velocity.y +
                                  own_forward * entity.velocity.z) *
                                 time.delta_secs();
    }

    if (held) {
        if (hold_ends(buttons, state)) {
            state.hold.reset();
        }
        drag_held_screen(transform, motion.delta, move_held, rotate_held, scroll);
    } else if (motion.delta != glm::vec2{0.0F} && buttons.pressed(input.mouse_key_grab_to_move)) {
        look_around(transform, motion.delta, input, glass_state);
    }
}

void update_curvature(engine::Assets<engine::Mesh>& meshes,
                      const engine::ButtonInput<engine::KeyCode>& keys,
                      const engine::ButtonInput<engine::NativeKey>& native_keys,
                      const AppState& state, const common_skf::Store<InputController>& input,
                      engine::Query<VideoRendererInfo&> screens) {
    // All lookups come before the keys are read, so a step is taken only when there is a mesh to
    // rebuild with it.
    if (!state.hold) {
        return;
    }
    VideoRendererInfo* info = screens.get(state.hold->screen);
    if (info == nullptr) {
        return;
    }
    engine::Mesh* mesh = meshes.get_mut(info->mesh);
    if (mesh == nullptr) {
        return;
    }
    const KeyBindings& bindings = input.value().key_bindings;
    const KeyState keyboard{keys, native_keys};
    // In f32, as the wrap points are meant: ten steps of 0.1 from 0 pass 1.0.
    if (action_just_pressed(bindings, keyboard, InputAction::CurvatureIncrease)) {
        info->curvature += 0.1F;
        if (info->curvature > 1.0F) {
            info->curvature = 0.0F;
        }
    }
    if (action_just_pressed(bindings, keyboard, InputAction::CurvatureDecrease)) {
        info->curvature -= 0.1F;
        if (info->curvature < 0.0F) {
            info->curvature = 1.0F;
        }
    }
    *mesh = build_curved_plane_mesh(info->world_width, info->world_height, info->curvature);
}

void input_controller_listener(engine::Commands& commands,
                               const engine::ButtonInput<engine::KeyCode>& keys,
                               const engine::ButtonInput<engine::NativeKey>& native_keys,
                               const common_skf::Store<InputController>& input,
                               engine::EventWriter<ar_bridge::FusionCommand> fusion_commands,
                               const OneShotSystems& one_shots) {
    const KeyBindings& bindings = input.value().key_bindings;
    const KeyState keyboard{keys, native_keys};
    if (action_just_pressed(bindings, keyboard, InputAction::StartCalibration)) {
        common_skf::println("Starting calibration");
        fusion_commands.send(ar_bridge::FusionCommand::StartCalibration);
    }
    if (action_just_pressed(bindings, keyboard, InputAction::SyncDisplaysPositions)) {
        common_skf::println("Syncing displays positions");
        one_shots.run_one_shot_system(commands, OneShotKind::SyncDisplayPositions);
    }
}

void InputControllerPlugin::build(engine::App& app) const {
    // The run condition stops the damping too: a target that was gliding when the GUI took the
    // input keeps its velocity and glides on afterwards.
    app.insert_resource(
           common_skf::load_persistent(kInputControllerStore, default_input_controller()))
        .add_event<ar_bridge::FusionCommand>()
        .add_systems(engine::Update, run_input_controller, update_curvature,
                     input_controller_listener, engine::run_if(gui_wants_no_input));
}

}  // namespace skyloom
