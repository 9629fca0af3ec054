#pragma once

// Implements: capture of RandR 1.5 monitors with MIT-SHM get-image into a
// pool of shared-memory segments (where the server cannot attach them, as
// over a network, plain get-image replies copied into heap blocks, said
// once as a failed read with its fallback), the XFixes cursor blended in at the
// pointer, XDamage to tell a still monitor (waited for on the connection's
// socket rather than read every frame), bilinear scaling to a height
// limit, and the monitor's geometry looked up again once a second and after
// a failed read.

#include <memory>

#include <tl/expected.hpp>

#include "platform/screen_capture.hpp"

namespace platform::x11 {

/// Over a connection of its own to $DISPLAY, for the calling thread; an error
/// without an X server or without RandR 1.5, MIT-SHM, XFixes 4 or Damage.
[[nodiscard]] tl::expected<std::unique_ptr<ScreenCapture>, PlatformError> open_screen_capture();

}  // namespace platform::x11
