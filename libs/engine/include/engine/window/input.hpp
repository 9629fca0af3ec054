#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common_skf/enum_variants.hpp"

namespace engine {

/// A keyboard key by its place on the keyboard (US layout names), in the
/// order of the names that persisted key bindings hold.
// clang-format off
enum class KeyCode : std::uint8_t {
    Unidentified, Backquote, Backslash, BracketLeft, BracketRight, Comma, Digit0, Digit1,
    Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Equal, IntlBackslash,
    IntlRo, IntlYen, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL,
    KeyM, KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ, Minus,
    Period, Quote, Semicolon, Slash, AltLeft, AltRight, Backspace, CapsLock, ContextMenu,
    ControlLeft, ControlRight, Enter, SuperLeft, SuperRight, ShiftLeft, ShiftRight, Space, Tab,
    Convert, KanaMode, Lang1, Lang2, Lang3, Lang4, Lang5, NonConvert, Delete, End, Help, Home,
    Insert, PageDown, PageUp, ArrowDown, ArrowLeft, ArrowRight, ArrowUp, NumLock, Numpad0,
    Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9, NumpadAdd,
    NumpadBackspace, NumpadClear, NumpadClearEntry, NumpadComma, NumpadDecimal, NumpadDivide,
    NumpadEnter, NumpadEqual, NumpadHash, NumpadMemoryAdd, NumpadMemoryClear,
    NumpadMemoryRecall, NumpadMemoryStore, NumpadMemorySubtract, NumpadMultiply,
    NumpadParenLeft, NumpadParenRight, NumpadStar, NumpadSubtract, Escape, Fn, FnLock,
    PrintScreen, ScrollLock, Pause, BrowserBack, BrowserFavorites, BrowserForward, BrowserHome,
    BrowserRefresh, BrowserSearch, BrowserStop, Eject, LaunchApp1, LaunchApp2, LaunchMail,
    MediaPlayPause, MediaSelect, MediaStop, MediaTrackNext, MediaTrackPrevious, Power, Sleep,
    AudioVolumeDown, AudioVolumeMute, AudioVolumeUp, WakeUp, Meta, Hyper, Turbo, Abort, Resume,
    Suspend, Again, Copy, Cut, Find, Open, Paste, Props, Select, Undo, Hiragana, Katakana, F1,
    F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21,
    F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
};
// clang-format on
inline constexpr std::size_t kKeyCodeCount = 195;

}  // namespace engine

template <>
struct common_skf::EnumVariants<engine::KeyCode> {
    static constexpr std::string_view name = "KeyCode";
    /// "KeyA", "ArrowUp", ...: the keys' names as bindings store them, by ordinal.
    static const std::array<std::string_view, engine::kKeyCodeCount> names;
};

namespace engine {

/// The key's name as bindings store it.
inline std::string_view key_code_name(KeyCode key) {
    return common_skf::variant_name(key);
}
/// The key with that exact name (case-sensitive); none for an unknown name.
inline std::optional<KeyCode> key_code_from_name(std::string_view name) {
    return common_skf::variant_from_name<KeyCode>(name);
}

/// A mouse button; `other` numbers the buttons beyond the five named ones.
struct MouseButton {
    enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
    Kind kind = Kind::Left;
    std::uint16_t other = 0;

    static constexpr MouseButton left() { return {Kind::Left, 0}; }
    static constexpr MouseButton right() { return {Kind::Right, 0}; }
    static constexpr MouseButton middle() { return {Kind::Middle, 0}; }
    bool operator==(const MouseButton&) const = default;
};

/// A key the engine has no KeyCode for, by the platform's own code (the X
/// keycode on X11).
struct NativeKey {
    std::uint32_t code = 0;
    bool operator==(const NativeKey&) const = default;
};

/// What a wheel amount counts: lines (notched wheels; what GLFW gives) or
/// pixels (touchpads that scroll smoothly).
enum class ScrollUnit : std::uint8_t { Line, Pixel };

/// Which buttons are held, and which went down or up in this frame (a
/// resource per button type; the window back end's poll clears the
/// per-frame sets at the start of each frame).
template <typename T>
class ButtonInput {
  public:
    void press(T button) {
        if (!pressed(button)) {
            held_.push_back(button);
            just_pressed_.push_back(button);
        }
    }
    void release(T button) {
        const auto it = std::find(held_.begin(), held_.end(), button);
        if (it != held_.end()) {
            held_.erase(it);
            just_released_.push_back(button);
        }
    }
    /// Releases everything held, e.g. when the window loses the focus.
    void release_all() {
        for (const T& b : held_) {
            just_released_.push_back(b);
        }
        held_.clear();
    }
    void clear_frame() {
        just_pressed_.clear();
        just_released_.clear();
    }

    bool pressed(T button) const { return contains(held_, button); }
    bool just_pressed(T button) const { return contains(just_pressed_, button); }
    bool just_released(T button) const { return contains(just_released_, button); }
    bool any_just_pressed(std::initializer_list<T> buttons) const {
        return std::any_of(buttons.begin(), buttons.end(),
                           [&](const T& b) { return just_pressed(b); });
    }
    bool any_just_released(std::initializer_list<T> buttons) const {
        return std::any_of(buttons.begin(), buttons.end(),
                           [&](const T& b) { return just_released(b); });
    }
    /// In the order they went down.
    const std::vector<T>& get_pressed() const { return held_; }
    const std::vector<T>& get_just_pressed() const { return just_pressed_; }
    const std::vector<T>& get_just_released() const { return just_released_; }

  private:
    static bool contains(const std::vector<T>& v, const T& b) {
        return std::find(v.begin(), v.end(), b) != v.end();
    }
    std::vector<T> held_;
    std::vector<T> just_pressed_;
    std::vector<T> just_released_;
};

}  // namespace engine
