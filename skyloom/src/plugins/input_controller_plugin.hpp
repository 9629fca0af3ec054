#pragma once

#include <map>
#include <optional>

#include "ar_bridge/fusion_command.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/settings_store.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "data/key_state.hpp"
#include "engine/app.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/window/accumulated_mouse.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window_backend.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "settings/glass_state.hpp"
#include "settings/input_action.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

using KeyBindings = std::map<InputAction, KeyCombination>;

/// Each action bound to its one default key (W S A D E Q, left Shift, R,
/// Space, C V P), the grab buttons Left and Right, the default speeds.
inline InputController default_input_controller() {
    return input_controller_default();
}

/// The combination bound to the action; none without an entry.
std::optional<KeyCombination> action_keys(const KeyBindings& bindings, InputAction action);

/// True when the action is bound to a non-empty combination whose keys are
/// all held. An empty combination is never active (a hand-edited `[]` would
/// otherwise act in every frame).
bool action_pressed(const KeyBindings& bindings, const KeyState& keyboard, InputAction action);

/// True when the action is bound to a non-empty combination whose keys all
/// went down in this frame; a key the engine has no code for counts by its X
/// keycode. An action without an entry, or with an empty combination, never
/// fires.
bool action_just_pressed(const KeyBindings& bindings, const KeyState& keyboard, InputAction action);

using NavigationTargets = engine::Query<engine::Transform&, InputControllableEntity&>;

/// Moves and turns the held screen, or else the camera, from the movement
/// keys (a velocity that decays per frame once they are released), pinches,
/// the grab buttons with the pointer's motion and, for a held screen, the
/// wheel. A camera look also makes the glasses' current orientation the
/// head-tracking reference. Without a target nothing happens.
void run_input_controller(const engine::Time& time, const engine::AccumulatedMouseMotion& motion,
                          const engine::ButtonInput<engine::MouseButton>& buttons,
                          const engine::AccumulatedMouseScroll& scroll,
                          const engine::ButtonInput<engine::KeyCode>& keys,
                          const engine::ButtonInput<engine::NativeKey>& native_keys,
                          engine::EventReader<engine::window_event::Pinched>& pinches,
                          AppState& state, common_skf::Store<GlassState>* glass_state,
                          const common_skf::Store<InputController>& input,
                          NavigationTargets targets);

/// Steps the held screen's curvature by 0.1 on CurvatureIncrease (past 1.0
/// it wraps to 0.0), then on CurvatureDecrease (below 0.0 it wraps to 1.0),
/// in f32; then rebuilds its mesh, in every frame a screen is held.
void update_curvature(engine::Assets<engine::Mesh>& meshes,
                      const engine::ButtonInput<engine::KeyCode>& keys,
                      const engine::ButtonInput<engine::NativeKey>& native_keys,
                      const AppState& state, const common_skf::Store<InputController>& input,
                      engine::Query<VideoRendererInfo&> screens);

/// The two shortcuts: StartCalibration sends the glasses a calibration
/// start, SyncDisplaysPositions queues the display-position sync.
void input_controller_listener(engine::Commands& commands,
                               const engine::ButtonInput<engine::KeyCode>& keys,
                               const engine::ButtonInput<engine::NativeKey>& native_keys,
                               const common_skf::Store<InputController>& input,
                               engine::EventWriter<ar_bridge::FusionCommand> fusion_commands,
                               const OneShotSystems& one_shots);

/// Keyboard and mouse navigation. Loads the bindings store
/// "skyloom_keybindings" as the InputController resource (an unreadable file
/// is replaced by the default; a store that cannot be rebuilt throws
/// FatalError) and runs the three systems above in Update, in that order,
/// while the GUI wants no input.
struct InputControllerPlugin {
    void build(engine::App& app) const;
};

}  // namespace skyloom
