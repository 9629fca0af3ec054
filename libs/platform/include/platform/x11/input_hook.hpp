#pragma once

// Implements: the global keyboard and middle-button hook with XRecord, over
// two connections of its own to $DISPLAY: one creates the record context
// (every client's device events, KeyPress to ButtonRelease) and disables it
// to stop, the other reads the recorded events. It sees the keys and buttons
// of X11 clients (XWayland's too) and XTest's; Wayland-native clients are
// invisible to it.

#include <memory>

#include <tl/expected.hpp>

#include "platform/input_hook.hpp"

namespace platform::x11 {

/// Fails with the connection's text, "the X server lacks RECORD" or "the
/// record context was refused (error N)"; a listen fails with "the
/// connection to the X server was lost".
[[nodiscard]] tl::expected<std::unique_ptr<InputHook>, PlatformError> open_input_hook();

}  // namespace platform::x11
