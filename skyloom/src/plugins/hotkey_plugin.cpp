/*
 * Turns keys and middle clicks from a system-wide hook into HotKeyEvents and acts on them. A
 * detached thread runs the hook, whose callback translates each event and sends it down a channel.
 * In the frame loop listen_for_hotkeys drains that channel, tracks the held keys and writes the
 * hotkeys that match, and hot_key_system carries them out. The channel is the only path between
 * the two sides, so the held keys belong to the frame loop alone and need no lock.
 */
#include "plugins/hotkey_plugin.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "common_skf/debug_form.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "engine/window/x_keycode.hpp"
#include "plugins/window_focus.hpp"

namespace skyloom {
namespace {

using engine::KeyCode;

constexpr std::string_view kTarget = "skyloom::plugins::hotkey";

/// How init_hotkeys reaches the plugin's hook opener (a resource).
struct InputHookOpener {
    OpenInputHook open;
};

// The codes a hotkey can be made of: what a keyboard hook reports keys as.
// clang-format off
constexpr std::array kHookKeys{
    KeyCode::Backquote, KeyCode::Backslash, KeyCode::BracketLeft, KeyCode::BracketRight,
    KeyCode::Comma, KeyCode::Digit0, KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3,
    KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6, KeyCode::Digit7, KeyCode::Digit8,
    KeyCode::Digit9, KeyCode::Equal, KeyCode::IntlBackslash, KeyCode::IntlRo, KeyCode::IntlYen,
    KeyCode::KeyA, KeyCode::KeyB, KeyCode::KeyC, KeyCode::KeyD, KeyCode::KeyE, KeyCode::KeyF,
    KeyCode::KeyG, KeyCode::KeyH, KeyCode::KeyI, KeyCode::KeyJ, KeyCode::KeyK, KeyCode::KeyL,
    KeyCode::KeyM, KeyCode::KeyN, KeyCode::KeyO, KeyCode::KeyP, KeyCode::KeyQ, KeyCode::KeyR,
    KeyCode::KeyS, KeyCode::KeyT, KeyCode::KeyU, KeyCode::KeyV, KeyCode::KeyW, KeyCode::KeyX,
    KeyCode::KeyY, KeyCode::KeyZ, KeyCode::Minus, KeyCode::Period, KeyCode::Quote,
    KeyCode::Semicolon, KeyCode::Slash, KeyCode::AltLeft, KeyCode::AltRight, KeyCode::Backspace,
    KeyCode::CapsLock, KeyCode::ContextMenu, KeyCode::ControlLeft, KeyCode::ControlRight,
    KeyCode::Enter, KeyCode::SuperLeft, KeyCode::SuperRight, KeyCode::ShiftLeft,
    KeyCode::ShiftRight, KeyCode::Space, KeyCode::Tab, KeyCode::KanaMode, KeyCode::Lang1,
    KeyCode::Lang2, KeyCode::Lang3, KeyCode::Lang4, KeyCode::Lang5, KeyCode::NonConvert,
    KeyCode::Delete, KeyCode::End, KeyCode::Help, KeyCode::Home, KeyCode::Insert,
    KeyCode::PageDown, KeyCode::PageUp, KeyCode::ArrowDown, KeyCode::ArrowLeft,
    KeyCode::ArrowRight, KeyCode::ArrowUp, KeyCode::NumLock, KeyCode::Numpad0, KeyCode::Numpad1,
    KeyCode::Numpad2, KeyCode::Numpad3, KeyCode::Numpad4, KeyCode::Numpad5, KeyCode::Numpad6,
    KeyCode::Numpad7, KeyCode::Numpad8, KeyCode::Numpad9, KeyCode::NumpadAdd,
    KeyCode::NumpadClear, KeyCode::NumpadComma, KeyCode::NumpadDecimal, KeyCode::NumpadDivide,
    KeyCode::NumpadEnter, KeyCode::NumpadEqual, KeyCode::NumpadMultiply, KeyCode::NumpadSubtract,
    KeyCode::Escape, KeyCode::Fn, KeyCode::PrintScreen, KeyCode::ScrollLock, KeyCode::Pause,
    KeyCode::Sleep, KeyCode::AudioVolumeDown, KeyCode::AudioVolumeMute, KeyCode::AudioVolumeUp,
    KeyCode::Abort, KeyCode::Select, KeyCode::F1, KeyCode::F2, KeyCode::F3, KeyCode::F4,
    KeyCode::F5, KeyCode::F6, KeyCode::F7, KeyCode::F8, KeyCode::F9, KeyCode::F10, KeyCode::F11,
    KeyCode::F12, KeyCode::F13, KeyCode::F14, KeyCode::F15, KeyCode::F16, KeyCode::F17,
    KeyCode::F18, KeyCode::F19, KeyCode::F20, KeyCode::F21, KeyCode::F22, KeyCode::F23,
    KeyCode::F24,
};
// clang-format on

/// The hotkey's keys as a set equal the held keys. A key the engine has no
/// code for never matches; neither does an empty combination.
bool matches(const KeyCombination& combination, const std::vector<KeyCode>& held) {
    // all_of is true for an empty range, so without this test an empty combination would equal an
    // empty set of held keys.
    if (combination.empty()) {
        return false;
    }
    const bool all_held =
        std::all_of(combination.begin(), combination.end(), [&](const KeyValue& k) {
            return k.code != KeyCode::Unidentified &&
                   std::find(held.begin(), held.end(), k.code) != held.end();
        });
    // The second direction rejects extra keys: with Ctrl+K bound, holding Ctrl+Shift+K passes
    // all_held but fails here because Shift is not in the combination. Press order plays no part
    // in either test.
    const bool all_bound = std::all_of(held.begin(), held.end(), [&](KeyCode code) {
        return std::any_of(combination.begin(), combination.end(),
                           [&](const KeyValue& k) { return k.code == code; });
    });
    return all_held && all_bound;
}

// Updates the held keys for one event and looks for hotkeys only on a fresh press. A release never
// sends anything: letting go of Shift while Ctrl+Shift+K is held leaves Ctrl+K down without
// triggering it.
void on_key(const HookInput& item, KeyCode key, std::vector<KeyCode>& held,
            const GlobalHotKeys& hotkeys, engine::EventWriter<HotKeyEvent>& events) {
    const auto at = std::find(held.begin(), held.end(), key);
    if (item.state == HookInput::State::Release) {
        // A release may come for a key that was never recorded, such as one already down when the
        // hook started.
        if (at != held.end()) {
            held.erase(at);
        }
        return;
    }
    // Auto-repeat: a held key going down again matches nothing.
    if (at != held.end()) {
        return;
    }
    // Added before the comparison, so that the key just pressed counts: with Ctrl held, pressing K
    // compares the set Ctrl, K.
    held.push_back(key);
    // The loop does not stop at a match, so two events bound to the same keys are both sent; an
    // event with no combination is skipped.
    for (const auto& [event, combination] : hotkeys.hotkeys) {
        if (combination && matches(*combination, held)) {
            events.send(event);
        }
    }
}

void init_hotkeys(engine::Commands& commands, const InputHookOpener& opener) {
    auto [sender, receiver] = channels::unbounded_channel<HookInput>();
    // The Update systems run only while this resource exists. Input that arrives before they first
    // run waits in the channel.
    commands.insert_resource(HotkeysManager{std::move(receiver)});
    common_skf::log_info(kTarget, "Starting to listen for middle button clicks");
    // Detached: it ends with the process, or when the hook fails.
    std::thread(input_hook_worker, opener.open, std::move(sender)).detach();
}

}  // namespace

std::optional<KeyCode> hook_key_to_key_code(std::uint32_t keycode) {
    const KeyCode key = engine::key_code_from_x_keycode(keycode);
    // A key the engine knows can still be refused here, as F25 is. Unidentified is not in the list
    // either, so it never reaches the held keys.
    if (std::find(kHookKeys.begin(), kHookKeys.end(), key) == kHookKeys.end()) {
        common_skf::println("Unknown key: {}", keycode);
        return std::nullopt;
    }
    return key;
}

void input_hook_callback(const platform::HookEvent& event, channels::Sender<HookInput>& sender) {
    using Kind = platform::HookEvent::Kind;
    // Every kind other than the two presses counts as a release.
    const auto state = event.kind == Kind::KeyPress || event.kind == Kind::MiddlePress
                           ? HookInput::State::Press
                           : HookInput::State::Release;
    // Handled before the key lookup, since a button event has no keycode to translate.
    if (event.kind == Kind::MiddlePress || event.kind == Kind::MiddleRelease) {
        (void)sender.send(HookInput{state, HookInput::Middle{}});
        return;
    }
    const auto key = hook_key_to_key_code(event.keycode);
    // hook_key_to_key_code has already printed a line of its own, so a refused keycode 200 gives
    // both "Unknown key: 200" and "Unknown key: Unknown(200)".
    if (!key) {
        common_skf::println("Unknown key: Unknown({})", event.keycode);
        return;
    }
    (void)sender.send(HookInput{state, *key});
}

// Takes the sender by value so that it lives as long as the thread's work: the callback holds only
// a reference to it, and listen returns before this function does.
void input_hook_worker(const OpenInputHook& open, channels::Sender<HookInput> sender) {
    try {
        // A failed open skips listen and hands its error on in the same result, so the single
        // check below covers both steps.
        auto listened = open().and_then([&](std::unique_ptr<platform::InputHook> hook) {
            return hook->listen(
                [&](const platform::HookEvent& event) { input_hook_callback(event, sender); });
        });
        if (!listened) {
            common_skf::println("Error in listening {}", common_skf::debug_form(listened.error()));
        }
    } catch (const std::exception& error) {
        // An exception that left the thread's function would end the whole process through
        // std::terminate.
        common_skf::println("Error in listening {}", error.what());
    }
}

void listen_for_hotkeys(engine::Local<std::vector<KeyCode>>& held_keys, HotkeysManager& manager,
                        const common_skf::Store<GlobalHotKeys>& hotkeys,
                        engine::EventWriter<HotKeyEvent> events) {
    // Empties the channel on each run, so a press and release within one frame are still seen as
    // two steps, in order.
    while (auto item = manager.receiver.try_recv()) {
        // The middle button never enters held_keys, so it cannot be part of a combination or spoil
        // one, and its release is ignored.
        if (const auto* key = std::get_if<KeyCode>(&item->input)) {
            on_key(*item, *key, *held_keys, hotkeys.value(), events);
        } else if (item->state == HookInput::State::Press) {
            common_skf::log_info(kTarget, "Middle button pressed");
            events.send(HotKeyEvent::BackToSkyloom);
        }
    }
}

void hot_key_system(engine::EventReader<HotKeyEvent>& events,
                    engine::Query<engine::Window&, engine::With<engine::PrimaryWindow>> primary,
                    engine::EventWriter<ipc_messages::ClientMessage> messages) {
    for (const HotKeyEvent event : events.read()) {
        switch (event) {
            case HotKeyEvent::BackToSkyloom:
                common_skf::println("Hotkey: Back to Skyloom");
                // Without a primary window to return, the pointer is null and the event does no
                // more than print.
                if (engine::Window* window = primary.single()) {
                    centre_cursor_and_focus(*window);
                }
                break;
            case HotKeyEvent::BringAppToCurrentDisplay:
                common_skf::println("Hotkey: Bring app to current display");
                messages.send(ipc_messages::client_message::BringAppToCurrentDisplay{});
                break;
            case HotKeyEvent::Recenter:
                common_skf::println("Hotkey: Recenter");
                break;
        }
    }
}

void HotkeyPlugin::build(engine::App& app) const {
    // The opener must be in place by start-up, when init_hotkeys reads it. The hotkeys store is
    // loaded here too, so listen_for_hotkeys has its combinations from its first run.
    app.insert_resource(common_skf::load_persistent(kGlobalHotKeysStore, global_hot_keys_default()))
        .add_event<HotKeyEvent>()
        .add_event<ipc_messages::ClientMessage>()
        .insert_resource(InputHookOpener{open_hook})
        .add_systems(engine::Startup, init_hotkeys)
        .add_systems(engine::Update, listen_for_hotkeys, hot_key_system,
                     engine::run_if(engine::resource_exists<HotkeysManager>));
}

}  // namespace skyloom
