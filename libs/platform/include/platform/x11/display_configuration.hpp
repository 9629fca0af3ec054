#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "platform/diagnostic_sink.hpp"
#include "platform/display_configuration.hpp"

namespace platform::x11 {

/// Positions the RandR monitors of $DISPLAY over a connection of its own; an
/// error when there is no X server or it lacks RandR 1.5.
///
/// The devices are the monitors in get-monitors order: the name is the
/// monitor's, the device string its first output's (empty without one), and
/// a device is attached when that output drives a CRTC. Staging records the
/// CRTC's new corner; apply sets every staged CRTC, and the screen size when
/// the layout's bounding box changes, under one server grab, all or nothing:
/// when the server refuses a request, what was already changed goes back to
/// what apply found. The screen never shrinks past a monitor without an
/// output (it keeps the room such a monitor takes on it). X screen
/// coordinates start at 0, so a layout reaching into negative coordinates is
/// shifted as a whole until it does not. Why a stage or apply failed is
/// reported to `diagnostics`.
[[nodiscard]] tl::expected<std::unique_ptr<DisplayConfiguration>, PlatformError>
open_display_configuration(DiagnosticSink diagnostics = {});

}  // namespace platform::x11
