/*
 * Puts the camera in front of a screen picked by digit or by stepping through the screens. A run
 * first settles the index kept between frames, then places the camera from that screen's
 * transform, and last ties the glasses' reference to the new view. It ends early when there is no
 * screen, no request or no single camera.
 */
#include "plugins/recenter_plugin.hpp"

#include <array>

#include "plugins/gui_wants_no_input.hpp"
#include "plugins/input_controller_plugin.hpp"

namespace skyloom {
namespace {

using engine::KeyCode;

constexpr std::array kDigits{KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3,
                             KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6,
                             KeyCode::Digit7, KeyCode::Digit8, KeyCode::Digit9};

/// Where the camera stands to face a screen: 5 units out along the
/// screen's forward axis, looking at its centre.
engine::Transform facing(const engine::Transform& camera, const engine::Transform& screen) {
    // Starting from a copy keeps the camera's scale. An unrotated screen at (2, 1, 0) puts the
    // camera at (2, 1, -5), looking along +z.
    engine::Transform placed = camera;
    placed.translation = screen.translation + screen.rotation * glm::vec3(0.0f, 0.0f, -1.0f) * 5.0f;
    return placed.looking_at(screen.translation, glm::vec3(0.0f, 1.0f, 0.0f));
}

/// The placement of the screen at `index` in query order; there are more.
const engine::Transform& nth_screen(RecenterScreens& screens, std::uint32_t index) {
    auto it = screens.begin();
    for (std::uint32_t k = 0; k < index; ++k) {
        ++it;
    }
    return *it;
}

}  // namespace

void recenter_screen(engine::Local<std::uint32_t>& index,
                     const engine::ButtonInput<engine::KeyCode>& keyboard,
                     const engine::ButtonInput<engine::NativeKey>& native_keys,
                     RecenterCameras& cameras, RecenterScreens& screens,
                     const common_skf::Store<InputController>& input,
                     common_skf::Store<GlassState>* state,
                     engine::EventReader<HotKeyEvent>& hotkeys) {
    const auto n = static_cast<std::uint32_t>(screens.count());
    if (n == 0) {
        return;
    }
    bool recenter_hotkey = false;
    // Several Recenter events in one frame fold into a single step.
    for (const HotKeyEvent hotkey : hotkeys.read()) {
        recenter_hotkey = recenter_hotkey || hotkey == HotKeyEvent::Recenter;
    }
    bool picked = false;
    // Digits beyond the number of screens are ignored, and of two pressed in the same frame the
    // higher one wins.
    for (std::uint32_t k = 1; k <= kDigits.size(); ++k) {
        if (keyboard.just_pressed(kDigits[k - 1]) && k <= n) {
            *index = k - 1;
            picked = true;
        }
    }
    // nth_screen doesn't check its index, so it must be below n here. A digit was tested against
    // n, and the modulo wraps a step: with 3 screens, 2 goes to 0. It also pulls in an index left
    // over from more screens: 4 with 2 screens left gives 5 % 2 = 1.
    if (recenter_hotkey ||
        action_just_pressed(input.value().key_bindings, KeyState{keyboard, native_keys},
                            InputAction::Recenter)) {
        *index = (*index + 1) % n;
    } else if (!picked) {
        return;
    }
    engine::Transform* camera = cameras.single();
    if (camera == nullptr) {
        return;
    }
    *camera = facing(*camera, nth_screen(screens, *index));
    if (state != nullptr) {
        GlassState& glasses = state->value_mut();
        // Both values are set together, after the camera was placed, so the current head
        // orientation corresponds to the new camera rotation.
        glasses.glasses_reference = glasses.quat;
        glasses.camera_base_rotation = camera->rotation;
    }
}

void RecenterPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update, recenter_screen, engine::run_if(gui_wants_no_input));
}

}  // namespace skyloom
