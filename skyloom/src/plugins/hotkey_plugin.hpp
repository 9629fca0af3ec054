#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "channels/channel.hpp"
#include "common_skf/record_fields.hpp"
#include "common_skf/settings_store.hpp"
#include "engine/app.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "ipc_messages/client_message.hpp"
#include "platform/input_hook.hpp"
#include "platform/platform_error.hpp"
#include "platform/x11/input_hook.hpp"
#include "settings/global_hot_keys.hpp"
#include "settings/hot_key_event.hpp"

namespace skyloom {

/// A key or the middle button going down or up, as the hook thread hands it
/// to the frame loop.
struct HookInput {
    enum class State : std::uint8_t { Press, Release };
    struct Middle {
        bool operator==(const Middle&) const = default;
    };
    State state = State::Press;
    std::variant<engine::KeyCode, Middle> input;
    bool operator==(const HookInput&) const = default;
};

/// The frame loop's end of the hook's channel (a resource). Unbounded, with
/// one sender: the hook thread's callback.
struct HotkeysManager {
    channels::Receiver<HookInput> receiver;
};

using OpenInputHook =
    std::function<tl::expected<std::unique_ptr<platform::InputHook>, platform::PlatformError>()>;

/// The key code the hook's keycode stands for, within the codes the hotkeys
/// take (never F25 to F35, browser or media keys, Power or Convert); for any
/// other prints "Unknown key: " and the keycode and gives none.
std::optional<engine::KeyCode> hook_key_to_key_code(std::uint32_t keycode);

/// Sends a translated key or the middle button with its state; prints
/// "Unknown key: Unknown(n)" for a key without a code. Never blocks; a send
/// to a frame loop that is gone is dropped. Nothing else is printed or kept:
/// the hook sees every keystroke.
void input_hook_callback(const platform::HookEvent& event, channels::Sender<HookInput>& sender);

/// The hook thread: opens the hook and listens until it fails, then prints
/// "Error in listening " and the error's debug form and ends; the workspace
/// runs on without global hotkeys.
void input_hook_worker(const OpenInputHook& open, channels::Sender<HookInput> sender);

/// Drains the channel in arrival order: a release forgets the key; a middle
/// press writes BackToSkyloom; a press of a new key (auto-repeat is ignored)
/// writes every hotkey whose set of keys equals the held keys. held_keys
/// keeps press order, without duplicates.
void listen_for_hotkeys(engine::Local<std::vector<engine::KeyCode>>& held_keys,
                        HotkeysManager& manager, const common_skf::Store<GlobalHotKeys>& hotkeys,
                        engine::EventWriter<HotKeyEvent> events);

/// BackToSkyloom brings the one primary window to the front with the
/// pointer at its centre; BringAppToCurrentDisplay asks the shell; Recenter
/// only prints (the recentering reads the event).
void hot_key_system(engine::EventReader<HotKeyEvent>& events,
                    engine::Query<engine::Window&, engine::With<engine::PrimaryWindow>> primary,
                    engine::EventWriter<ipc_messages::ClientMessage> messages);

/// Global hotkeys from a system-wide input hook. Loads the store
/// "global_keybindings" as the GlobalHotKeys resource (an unreadable file is
/// replaced by the default; a store that cannot be rebuilt throws
/// FatalError) and registers HotKeyEvent; at start-up the hook thread starts
/// (detached: it ends with the process, or when the hook fails), and while
/// its channel exists the two systems run in Update.
struct HotkeyPlugin {
    /// X11 (XRecord) in the workspace; tests hand in a fake.
    OpenInputHook open_hook = platform::x11::open_input_hook;

    void build(engine::App& app) const;
};

}  // namespace skyloom

template <>
struct common_skf::RecordFields<platform::PlatformError> {
    static constexpr std::string_view name = "PlatformError";
    static constexpr auto fields = std::tuple{field("message", &platform::PlatformError::message)};
};
