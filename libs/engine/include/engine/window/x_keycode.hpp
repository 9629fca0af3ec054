#pragma once

#include <cstdint>

#include "engine/window/input.hpp"

namespace engine {

/// The key at that place on the keyboard for an X keycode (the Linux evdev
/// code + 8, as the server's evdev rules number keys); Unidentified for a
/// code without a KeyCode. The one table for window keys and the global
/// hook, so both name a key alike.
KeyCode key_code_from_x_keycode(std::uint32_t keycode);

}  // namespace engine
