#pragma once

// Implements: absolute and relative pointer moves with XTest on the root
// window, whose origin is the virtual desktop's top-left corner. A relative
// move reads the pointer and places it with one absolute motion, so the
// server's pointer acceleration never applies.

#include <memory>

#include <tl/expected.hpp>

#include "platform/pointer_control.hpp"

namespace platform::x11 {

/// Over a connection of its own to $DISPLAY, closed when the object goes;
/// an error without an X server or without XTest.
[[nodiscard]] tl::expected<std::unique_ptr<PointerControl>, PlatformError> open_pointer_control();

}  // namespace platform::x11
