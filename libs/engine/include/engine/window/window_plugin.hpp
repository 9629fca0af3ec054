#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/window/accumulated_mouse.hpp"
#include "engine/window/input.hpp"
#include "engine/window/monitor.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_backend.hpp"

namespace platform {
class MonitorEnumeration;
}

namespace engine {

class App;

enum class ExitCondition : std::uint8_t {
    /// Exit once the primary window, having existed, is gone.
    OnPrimaryClosed,
    /// Exit once the last window, after one existed, is gone.
    OnAllClosed,
    DontExit,
};

/// Windows, monitors and input. Registers Window sync and polling:
///
/// - PreUpdate: monitors are listed (first frame, then every
///   monitor_poll_interval) and monitor entities spawned and despawned with
///   MonitorAdded / MonitorRemoved; then the window back end is polled:
///   ButtonInput<KeyCode> and ButtonInput<MouseButton> get this frame's
///   presses and releases (a key without a KeyCode goes to
///   ButtonInput<NativeKey> by its native code), AccumulatedMouseMotion and
///   AccumulatedMouseScroll this frame's sums, windows their size, focus,
///   scale and cursor position; close requests and lost pictures become
///   WindowCloseRequested and WindowExposed events, and characters, scrolls
///   and pinches window_event ones.
///   With close_when_requested the requested windows are then despawned.
/// - PostUpdate: the window sync opens, changes and closes the OS windows;
///   then the exit condition is checked.
///
/// The back ends in use become the WindowBackends resource.
struct WindowPlugin {
    /// A window spawned with PrimaryWindow at build; none opens no window.
    std::optional<Window> primary_window = Window{};
    ExitCondition exit_condition = ExitCondition::OnAllClosed;
    bool close_when_requested = true;
    std::chrono::nanoseconds monitor_poll_interval = std::chrono::seconds(1);

    /// The back ends; none (the default) opens the GLFW + X11 one and lists
    /// XRandR monitors. Either failing leaves the program without that part
    /// (one line says why), and the renderer then reports the missing GPU.
    /// Tests hand in fakes.
    std::shared_ptr<WindowBackend> backend;
    std::shared_ptr<platform::MonitorEnumeration> monitors;

    void build(App& app) const;
};

/// The back ends in use (a resource); the renderer reaches GL surfaces here.
struct WindowBackends {
    std::shared_ptr<WindowBackend> windows;
    std::shared_ptr<platform::MonitorEnumeration> monitors;
};

/// Resolves the monitor entities of a window to a back-end request; a
/// monitor entity that is gone gives a system-placed window (or, for
/// borderless, a plain windowed one).
WindowRequest window_request(const Window& window, const CursorIcon* cursor,
                             const Monitor* mode_monitor, const Monitor* position_monitor);

}  // namespace engine
