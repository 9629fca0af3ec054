/*
 * Translates an X11 keycode into the engine's KeyCode with a single array read. The hand-written
 * data is a sparse list of evdev code and key pairs, which a constexpr lambda spreads over a
 * 256-entry array indexed by X keycode while the program is being compiled. The lookup function
 * then only checks the range and reads a slot. Nothing is written at run time, so calls need no
 * set-up and no particular order.
 */
#include "engine/window/x_keycode.hpp"

#include <array>
#include <utility>

namespace engine {
namespace {

using K = KeyCode;

// Linux evdev codes (linux/input-event-codes.h) and the KeyCode of the same
// physical key; codes that are not here have none.
constexpr std::pair<std::uint16_t, KeyCode> kEvdevKeys[] = {
    {1, K::Escape},
    {2, K::Digit1},
    {3, K::Digit2},
    {4, K::Digit3},
    {5, K::Digit4},
    {6, K::Digit5},
    {7, K::Digit6},
    {8, K::Digit7},
    {9, K::Digit8},
    {10, K::Digit9},
    {11, K::Digit0},
    {12, K::Minus},
    {13, K::Equal},
    {14, K::Backspace},
    {15, K::Tab},
    {16, K::KeyQ},
    {17, K::KeyW},
    {18, K::KeyE},
    {19, K::KeyR},
    {20, K::KeyT},
    {21, K::KeyY},
    {22, K::KeyU},
    {23, K::KeyI},
    {24, K::KeyO},
    {25, K::KeyP},
    {26, K::BracketLeft},
    {27, K::BracketRight},
    {28, K::Enter},
    {29, K::ControlLeft},
    {30, K::KeyA},
    {31, K::KeyS},
    {32, K::KeyD},
    {33, K::KeyF},
    {34, K::KeyG},
    {35, K::KeyH},
    {36, K::KeyJ},
    {37, K::KeyK},
    {38, K::KeyL},
    {39, K::Semicolon},
    {40, K::Quote},
    {41, K::Backquote},
    {42, K::ShiftLeft},
    {43, K::Backslash},
    {44, K::KeyZ},
    {45, K::KeyX},
    {46, K::KeyC},
    {47, K::KeyV},
    {48, K::KeyB},
    {49, K::KeyN},
    {50, K::KeyM},
    {51, K::Comma},
    {52, K::Period},
    {53, K::Slash},
    {54, K::ShiftRight},
    {55, K::NumpadMultiply},
    {56, K::AltLeft},
    {57, K::Space},
    {58, K::CapsLock},
    {59, K::F1},
    {60, K::F2},
    {61, K::F3},
    {62, K::F4},
    {63, K::F5},
    {64, K::F6},
    {65, K::F7},
    {66, K::F8},
    {67, K::F9},
    {68, K::F10},
    {69, K::NumLock},
    {70, K::ScrollLock},
    {71, K::Numpad7},
    {72, K::Numpad8},
    {73, K::Numpad9},
    {74, K::NumpadSubtract},
    {75, K::Numpad4},
    {76, K::Numpad5},
    {77, K::Numpad6},
    {78, K::NumpadAdd},
    {79, K::Numpad1},
    {80, K::Numpad2},
    {81, K::Numpad3},
    {82, K::Numpad0},
    {83, K::NumpadDecimal},
    {85, K::Lang5},  // Zenkaku/Hankaku
    {86, K::IntlBackslash},
    {87, K::F11},
    {88, K::F12},
    {89, K::IntlRo},
    {90, K::Lang3},        // Katakana
    {91, K::Lang4},        // Hiragana
    {92, K::Convert},      // Henkan
    {93, K::KanaMode},     // Katakana/Hiragana
    {94, K::NonConvert},   // Muhenkan
    {95, K::NumpadComma},  // keypad Japanese comma
    {96, K::NumpadEnter},
    {97, K::ControlRight},
    {98, K::NumpadDivide},
    {99, K::PrintScreen},
    {100, K::AltRight},
    {102, K::Home},
    {103, K::ArrowUp},
    {104, K::PageUp},
    {105, K::ArrowLeft},
    {106, K::ArrowRight},
    {107, K::End},
    {108, K::ArrowDown},
    {109, K::PageDown},
    {110, K::Insert},
    {111, K::Delete},
    {113, K::AudioVolumeMute},
    {114, K::AudioVolumeDown},
    {115, K::AudioVolumeUp},
    {116, K::Power},
    {117, K::NumpadEqual},
    {119, K::Pause},
    {121, K::NumpadComma},
    {122, K::Lang1},  // Hangul
    {123, K::Lang2},  // Hanja
    {124, K::IntlYen},
    {125, K::SuperLeft},
    {126, K::SuperRight},
    {127, K::ContextMenu},
    {128, K::BrowserStop},
    {129, K::Again},
    {130, K::Props},
    {131, K::Undo},
    {133, K::Copy},
    {134, K::Open},
    {135, K::Paste},
    {136, K::Find},
    {137, K::Cut},
    {138, K::Help},
    {140, K::LaunchApp2},  // Calculator
    {142, K::Sleep},
    {143, K::WakeUp},
    {144, K::LaunchApp1},  // File
    {155, K::LaunchMail},
    {156, K::BrowserFavorites},
    {158, K::BrowserBack},
    {159, K::BrowserForward},
    {161, K::Eject},
    {163, K::MediaTrackNext},
    {164, K::MediaPlayPause},
    {165, K::MediaTrackPrevious},
    {166, K::MediaStop},
    {172, K::BrowserHome},
    {173, K::BrowserRefresh},
    {179, K::NumpadParenLeft},
    {180, K::NumpadParenRight},
    {183, K::F13},
    {184, K::F14},
    {185, K::F15},
    {186, K::F16},
    {187, K::F17},
    {188, K::F18},
    {189, K::F19},
    {190, K::F20},
    {191, K::F21},
    {192, K::F22},
    {193, K::F23},
    {194, K::F24},
    {205, K::Suspend},
    {217, K::BrowserSearch},
    {223, K::Abort},  // Cancel
    {226, K::MediaSelect},
};

// X keycodes are 8 to 255: evdev codes up to 247.
constexpr std::array<KeyCode, 256> kByXKeycode = [] {
    // Value-initialised, so a slot that no pair fills holds the KeyCode whose value is zero.
    // Unmapped keycodes read the same as out-of-range ones only while Unidentified is that zero
    // enumerator.
    std::array<KeyCode, 256> table{};
    // The mapping is not one to one: evdev 95 and 121 both give NumpadComma, so the list cannot
    // simply be inverted to get from a key back to a code.
    for (const auto& [evdev, key] : kEvdevKeys) {
        // X keycodes are evdev codes plus 8: Escape, evdev 1, lands in slot 9 and MediaSelect,
        // evdev 226, in slot 234. A pair above 247 would index past the array, which a constant
        // expression does not allow, so it stops the build. A code listed twice would quietly keep
        // its later pair.
        table[evdev + 8U] = key;
    }
    return table;
}();

}  // namespace

// The parameter is wider than the table, so the range test has to come before the read. Keycode 38
// reads slot 38, filled from evdev 30, and gives KeyA; 300 is past the end and gives Unidentified.
KeyCode key_code_from_x_keycode(std::uint32_t keycode) {
    return keycode < kByXKeycode.size() ? kByXKeycode[keycode] : KeyCode::Unidentified;
}

}  // namespace engine
