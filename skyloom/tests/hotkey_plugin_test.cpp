/*
 * Follows a key or click from the input hook to what it does to the window. The callback turns raw
 * hook events into inputs on a channel, a system matches the held keys against the bindings and
 * writes hotkey events, and another system acts on those. The first tests call the callback by
 * hand and need a single frame; the later ones add the whole plugin with its hook on a thread of
 * its own. Those that wait for that thread step frames until a line is printed, since the number
 * of frames it takes is not fixed.
 */
#include "plugins/hotkey_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/debug_form.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "headless_window_plugin.hpp"
#include "platform/fake/fake_input_hook.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "scripted_input_hook.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using engine::KeyCode;
using platform::HookEvent;
using Kind = HookEvent::Kind;

// X keycodes of the keys the cases press.
constexpr std::uint32_t kSuper = 133;
constexpr std::uint32_t kE = 26;
constexpr std::uint32_t kCtrl = 37;
constexpr std::uint32_t kK = 45;
// Has no key code in the keycode map, so the callback reports it as unknown and passes nothing on.
constexpr std::uint32_t kHenkan = 100;

HookEvent down(std::uint32_t keycode) {
    return {Kind::KeyPress, keycode};
}
HookEvent up(std::uint32_t keycode) {
    return {Kind::KeyRelease, keycode};
}

// Repeated events are kept, so firing twice can be told from firing once. As the result is sorted,
// the expected lists have to be written in the order of the enum too.
std::vector<HotKeyEvent> read_all(engine::EventReader<HotKeyEvent>& reader) {
    std::vector<HotKeyEvent> out;
    for (const HotKeyEvent e : reader.read()) {
        out.push_back(e);
    }
    std::sort(out.begin(), out.end());  // the order of several is not defined
    return out;
}

TEST(ListenForHotkeys, CombinationsFireWhenTheirLastKeyGoesDown) {
    struct Case {
        const char* name;
        std::vector<HookEvent> events;
        std::vector<HotKeyEvent> fired;
        // Replaces single entries of the default bindings; a case without any runs on the
        // defaults, where both Super with E and a middle click fire BackToSkyloom.
        std::map<HotKeyEvent, std::optional<KeyCombination>> bindings = {};
    };
    const KeyCombination super_e{KeyValue::key(KeyCode::SuperLeft), KeyValue::key(KeyCode::KeyE)};
    // A combination fires when a press makes the held keys equal to it, in whatever order they
    // went down; a further key such as Ctrl spoils the match. A repeated press of a held key
    // changes nothing, so auto-repeat fires once, while a release and a new press complete the
    // combination again. In the last case 26 is the keycode of E, but the held key is known as
    // KeyE, which is not equal to an unidentified key with the same number.
    const Case cases[] = {
        {"Super then E", {down(kSuper), down(kE)}, {HotKeyEvent::BackToSkyloom}},
        {"E then Super", {down(kE), down(kSuper)}, {HotKeyEvent::BackToSkyloom}},
        {"Ctrl held as well", {down(kCtrl), down(kSuper), down(kE)}, {}},
        {"auto-repeat fires nothing more",
         {down(kSuper), down(kE), down(kE), down(kE)},
         {HotKeyEvent::BackToSkyloom}},
        {"E again after its release",
         {down(kSuper), down(kE), up(kE), down(kE)},
         {HotKeyEvent::BackToSkyloom, HotKeyEvent::BackToSkyloom}},
        {"a middle click, on the press",
         {{Kind::MiddlePress, 0}, {Kind::MiddleRelease, 0}},
         {HotKeyEvent::BackToSkyloom}},
        {"an empty combination never fires",
         {down(kK)},
         {},
         {{HotKeyEvent::Recenter, KeyCombination{}}}},
        {"two hotkeys on one combination both fire",
         {down(kSuper), down(kE)},
         {HotKeyEvent::BackToSkyloom, HotKeyEvent::Recenter},
         {{HotKeyEvent::BackToSkyloom, super_e}, {HotKeyEvent::Recenter, super_e}}},
        {"a key without a code is never held",
         {down(kHenkan), down(kSuper), down(kE)},
         {HotKeyEvent::BackToSkyloom}},
        {"a release of a key not held", {up(kE)}, {}},
        {"an unidentified key in a combination never matches",
         {down(kSuper), down(kE)},
         {},
         {{HotKeyEvent::BackToSkyloom,
           KeyCombination{KeyValue::key(KeyCode::SuperLeft),
                          KeyValue::unidentified({NativeKeyCode::Kind::Xkb, 26})}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder, captured lines and app are new for each case, so no held key or saved binding
        // carries over to the next one.
        const test_support::TempFolder temp;
        const test_support::ScopedEnvVar config_home("XDG_CONFIG_HOME", temp.path().string());
        const common_skf::CapturedLines lines;
        GlobalHotKeys hotkeys = global_hot_keys_default();
        for (const auto& [event, combination] : c.bindings) {
            hotkeys.hotkeys[event] = combination;
        }
        engine::App app;
        app.insert_resource(common_skf::Store<GlobalHotKeys>(std::string(kGlobalHotKeysStore),
                                                             temp.path() / "hotkeys.json", hotkeys,
                                                             global_hot_keys_default()))
            .add_event<HotKeyEvent>();
        // This channel stands in for the hook's thread: the test keeps the sender and the manager
        // gets the receiver.
        auto [sender, receiver] = channels::unbounded_channel<HookInput>();
        app.insert_resource(HotkeysManager{std::move(receiver)});
        app.add_systems(engine::Update, listen_for_hotkeys);
        // The reader is attached before the frame runs, so that it sees what the frame writes.
        engine::EventReader<HotKeyEvent> fired;
        fired.attach(app.resource<engine::Events<HotKeyEvent>>());
        // The whole sequence is queued before the single update, so the system has to work through
        // presses and releases one by one. Looking only at the keys held at the end would miss "E
        // again after its release", which fires twice within this frame.
        for (const HookEvent& e : c.events) {
            input_hook_callback(e, sender);
        }
        app.update();
        EXPECT_EQ(read_all(fired), c.fired);
    }
}

TEST(HookKeyToKeyCode, GivesOnlyTheCodesAHotkeyTakes) {
    // Every code a keyboard hook reports keys as.
    const std::set<std::string> allowed = [] {
        std::set<std::string> names{"Backquote",
                                    "Backslash",
                                    "BracketLeft",
                                    "BracketRight",
                                    "Comma",
                                    "Equal",
                                    "IntlBackslash",
                                    "IntlRo",
                                    "IntlYen",
                                    "Minus",
                                    "Period",
                                    "Quote",
                                    "Semicolon",
                                    "Slash",
                                    "AltLeft",
                                    "AltRight",
                                    "Backspace",
                                    "CapsLock",
                                    "ContextMenu",
                                    "ControlLeft",
                                    "ControlRight",
                                    "Enter",
                                    "SuperLeft",
                                    "SuperRight",
                                    "ShiftLeft",
                                    "ShiftRight",
                                    "Space",
                                    "Tab",
                                    "KanaMode",
                                    "Lang1",
                                    "Lang2",
                                    "Lang3",
                                    "Lang4",
                                    "Lang5",
                                    "NonConvert",
                                    "Delete",
                                    "End",
                                    "Help",
                                    "Home",
                                    "Insert",
                                    "PageDown",
                                    "PageUp",
                                    "ArrowDown",
                                    "ArrowLeft",
                                    "ArrowRight",
                                    "ArrowUp",
                                    "NumLock",
                                    "NumpadAdd",
                                    "NumpadClear",
                                    "NumpadComma",
                                    "NumpadDecimal",
                                    "NumpadDivide",
                                    "NumpadEnter",
                                    "NumpadEqual",
                                    "NumpadMultiply",
                                    "NumpadSubtract",
                                    "Escape",
                                    "Fn",
                                    "PrintScreen",
                                    "ScrollLock",
                                    "Pause",
                                    "Sleep",
                                    "AudioVolumeDown",
                                    "AudioVolumeMute",
                                    "AudioVolumeUp",
                                    "Abort",
                                    "Select"};
        // Adds the numbered and lettered names: ten digits on each of the two number blocks, A to
        // Z, and F1 to F24.
        for (int i = 0; i <= 9; ++i) {
            names.insert("Digit" + std::to_string(i));
            names.insert("Numpad" + std::to_string(i));
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            names.insert(std::string("Key") + c);
        }
        for (int i = 1; i <= 24; ++i) {
            names.insert("F" + std::to_string(i));
        }
        return names;
    }();
    {
        const common_skf::CapturedLines lines;
        // X keycodes run from 8 to 255, so this covers them all. A keycode without a key code is
        // fine here; one that gives a name outside the set is not.
        for (std::uint32_t keycode = 8; keycode <= 255; ++keycode) {
            if (const auto key = hook_key_to_key_code(keycode)) {
                EXPECT_TRUE(allowed.contains(std::string(engine::key_code_name(*key))))
                    << keycode << " gives " << engine::key_code_name(*key);
            }
        }
    }
    // Fixed points of the map. The digit row shows why it cannot simply count on: 10 gives Digit1
    // and 18 gives Digit9, but 19 gives Digit0, which sits behind the nine.
    const std::pair<std::uint32_t, KeyCode> examples[] = {
        {133, KeyCode::SuperLeft}, {10, KeyCode::Digit1}, {18, KeyCode::Digit9},
        {19, KeyCode::Digit0},     {97, KeyCode::IntlRo}, {101, KeyCode::KanaMode},
        {98, KeyCode::Lang3},      {99, KeyCode::Lang4},  {231, KeyCode::Abort},
        {191, KeyCode::F13},       {202, KeyCode::F24},   {26, KeyCode::KeyE},
    };
    for (const auto& [keycode, key] : examples) {
        SCOPED_TRACE(keycode);
        EXPECT_EQ(hook_key_to_key_code(keycode), key);
    }
    // Press and release of an unknown key each print two lines and send nothing, which makes four
    // lines and an empty channel. This is why such a key never counts as held and cannot spoil a
    // combination.
    for (const std::uint32_t keycode : {kHenkan, 124U}) {
        SCOPED_TRACE(keycode);
        const common_skf::CapturedLines lines;
        auto [sender, receiver] = channels::unbounded_channel<HookInput>();
        input_hook_callback(down(keycode), sender);
        input_hook_callback(up(keycode), sender);
        EXPECT_FALSE(receiver.try_recv());
        const std::string n = std::to_string(keycode);
        EXPECT_EQ(lines.out(), (std::vector<std::string>{
                                   "Unknown key: " + n, "Unknown key: Unknown(" + n + ")",
                                   "Unknown key: " + n, "Unknown key: Unknown(" + n + ")"}));
    }
}

/// The plugin as the workspace adds it, with a scripted hook, on the fake
/// window back end.
class Hotkeys {
  public:
    explicit Hotkeys(OpenInputHook hook, int primary_windows = 1) {
        app_.set_manual_clock(16ms);
        // The window plugin comes first, with an empty list of monitors, as these tests place
        // nothing by monitor.
        app_.add_plugin(headless_window_plugin(
            backend_, std::make_shared<platform::fake::FakeMonitorEnumeration>(
                          std::vector<platform::MonitorDescription>{})));
        // The number of primary windows can be chosen because the window is brought forward only
        // if there is exactly one.
        for (int i = 0; i < primary_windows; ++i) {
            engine::Window window;
            window.resolution = {1920, 1080};
            windows_.push_back(app_.world().spawn(window, engine::PrimaryWindow{}));
        }
        app_.add_plugin(HotkeyPlugin{std::move(hook)});
        // The fixture registers no message type itself, so the reader can be attached only after
        // the plugins are in.
        messages_.attach(app_.resource<engine::Events<ipc_messages::ClientMessage>>());
        // One frame runs before the focus is taken away, so the back end has a chance to open the
        // spawned windows first.
        app_.update();
        // The window manager took the focus away: a focus request shows.
        for (const engine::Entity w : windows_) {
            backend_->push(engine::window_event::Focused{w, false});
        }
        app_.update();
    }

    /// Steps frames until the line is printed.
    bool frames_until_printed(const std::string& line) {
        // The hook's thread runs beside the frames, so waiting is bounded by real time, 10 seconds
        // on the steady clock, and not by the app's manual clock. The search covers all lines
        // since the fixture was built: a line that was printed earlier is found at once, so the
        // text waited for must be new.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            app_.update();
            const auto out = lines_.out();
            if (std::find(out.begin(), out.end(), line) != out.end()) {
                return true;
            }
            // The short sleep gives the hook's thread time to run instead of spinning through
            // frames.
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // The folder comes before the variable that holds its path, and both come before the app,
    // which is thereby also destroyed ahead of them.
    test_support::TempFolder temp_;
    test_support::ScopedEnvVar config_home_{"XDG_CONFIG_HOME", temp_.path().string()};
    common_skf::CapturedLines lines_;
    // Shared with the window plugin: the test pushes window events into it and reads from it what
    // was asked of the windows.
    std::shared_ptr<engine::FakeWindowBackend> backend_ =
        std::make_shared<engine::FakeWindowBackend>();
    engine::App app_;
    std::vector<engine::Entity> windows_;
    engine::EventReader<ipc_messages::ClientMessage> messages_;
};

TEST(HotKeySystem, AMiddleClickFromTheHookBringsTheWindowForward) {
    // The hook starts once the window has lost the focus.
    std::promise<void> ready;
    const OpenInputHook scripted =
        scripted_input_hook({{Kind::MiddlePress, 0}, {Kind::MiddleRelease, 0}});
    // The hook waits when it is opened, and the promise is kept only after the constructor has
    // returned. Opening must therefore happen on another thread, or the constructor would never
    // finish. The future is shared because a lambda holding a plain std::future could not be
    // copied.
    Hotkeys h([go = ready.get_future().share(), scripted] {
        go.wait();
        return scripted();
    });
    ready.set_value();
    ASSERT_TRUE(h.frames_until_printed("Hotkey: Back to Skyloom"));
    // Another frame lets the changes made to the window reach the back end, in case the line was
    // printed too late in its own frame.
    h.app_.update();
    const auto* window = h.backend_->window(h.windows_.front());
    ASSERT_NE(window, nullptr);
    // The middle of the 1920 by 1080 window: 1920 / 2 = 960 and 1080 / 2 = 540.
    EXPECT_EQ(window->warped_to, glm::dvec2(960.0, 540.0));
    // Exactly one request, as the press fires the hotkey and the release does not.
    EXPECT_EQ(window->focus_requests, 1);
}

TEST(HotKeySystem, WithoutExactlyOnePrimaryWindowOnlyTheLineIsPrinted) {
    // None and two are the nearest counts on either side of the one window that is needed.
    for (const int count : {0, 2}) {
        SCOPED_TRACE(count);
        Hotkeys h(scripted_input_hook(), count);
        h.app_.send(HotKeyEvent::BackToSkyloom);
        // Two frames run before the check, so a pointer move or focus request that arrives a frame
        // late would still be caught.
        h.app_.update();
        h.app_.update();
        EXPECT_EQ(h.lines_.out(), std::vector<std::string>{"Hotkey: Back to Skyloom"});
        EXPECT_EQ(h.backend_->windows().size(), static_cast<std::size_t>(count));
        for (const auto& [e, w] : h.backend_->windows()) {
            EXPECT_FALSE(w.warped_to);
            EXPECT_EQ(w.focus_requests, 0);
        }
    }
}

TEST(HotKeySystem, TheOtherTwoPrintAndOneAsksTheShell) {
    Hotkeys h(scripted_input_hook());
    // The events are sent straight into the app, so this test depends on neither bindings nor the
    // hook's thread.
    h.app_.send(HotKeyEvent::BringAppToCurrentDisplay);
    h.app_.send(HotKeyEvent::Recenter);
    h.app_.update();
    EXPECT_EQ(h.lines_.out(), (std::vector<std::string>{"Hotkey: Bring app to current display",
                                                        "Hotkey: Recenter"}));
    std::vector<std::string> sent;
    for (const auto& m : h.messages_.read()) {
        sent.push_back(common_skf::debug_form(m));
    }
    // Only the first of the two hotkeys leads to a message for the shell; Recenter just prints its
    // line.
    EXPECT_EQ(sent, std::vector<std::string>{"BringAppToCurrentDisplay"});
}

TEST(HotkeyPlugin, AHookThatCannotStartEndsOnlyItsThread) {
    // Opening fails with an error value instead of returning a hook, so there is nothing to listen
    // to.
    Hotkeys h([]() -> tl::expected<std::unique_ptr<platform::InputHook>, platform::PlatformError> {
        return tl::make_unexpected(platform::PlatformError{"the X server lacks RECORD"});
    });
    // The error is printed from the hook's thread at a time the test cannot know, hence the wait.
    ASSERT_TRUE(h.frames_until_printed(
        "Error in listening PlatformError { message: \"the X server lacks RECORD\" }"));
    // The frames go on, and the systems with them.
    h.app_.send(HotKeyEvent::Recenter);
    // The event does not come from the hook, so its line shows that the hotkey system still runs
    // after that thread has ended.
    EXPECT_TRUE(h.frames_until_printed("Hotkey: Recenter"));
}

}  // namespace
}  // namespace skyloom
