#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace engine {

/// Windowed, or borderless full screen on a monitor entity: an undecorated
/// window that covers exactly that monitor's rectangle.
struct WindowMode {
    enum class Kind : std::uint8_t { Windowed, BorderlessFullscreen };
    Kind kind = Kind::Windowed;
    Entity monitor{};

    static WindowMode windowed() { return {}; }
    static WindowMode borderless_fullscreen(Entity monitor) {
        return {Kind::BorderlessFullscreen, monitor};
    }
    bool operator==(const WindowMode&) const = default;
};

/// Where a windowed window opens: where the system puts it, or centred on a
/// monitor entity.
struct WindowPosition {
    enum class Kind : std::uint8_t { Automatic, Centered };
    Kind kind = Kind::Automatic;
    Entity monitor{};

    static WindowPosition automatic() { return {}; }
    static WindowPosition centered(Entity monitor) { return {Kind::Centered, monitor}; }
    bool operator==(const WindowPosition&) const = default;
};

enum class WindowLevel : std::uint8_t { Normal, AlwaysOnTop };

/// The system cursor shown over a window.
enum class CursorIcon : std::uint8_t { Pointer, Move };

/// An OS window (a component). The window sync in PostUpdate opens the
/// window when the entity appears, applies every later change and closes it
/// when the entity or the component goes. The back end writes back what the
/// system decides: size, scale factor, focus and the cursor position.
struct Window {
    std::string title = "App";
    WindowMode mode{};
    /// Physical pixels of the drawing area; the back end writes the real size.
    glm::uvec2 resolution{1280, 720};
    WindowPosition position{};
    bool resizable = true;
    WindowLevel level = WindowLevel::Normal;
    bool decorations = true;
    bool visible = true;
    /// Written by the back end; setting it to true asks for the focus.
    bool focused = true;
    /// Physical pixels per logical pixel, as the system reports it.
    float scale_factor = 1.0f;
    /// The pointer over the drawing area in physical pixels, none while it is
    /// outside. Writing a position moves the system pointer there.
    std::optional<glm::dvec2> cursor_position;

    /// The drawing area in logical pixels.
    glm::vec2 logical_size() const {
        const float s = scale_factor > 0.0f ? scale_factor : 1.0f;
        return glm::vec2(resolution) / s;
    }
    bool operator==(const Window&) const = default;
};

/// Marks the program's main window.
struct PrimaryWindow {};

/// Sent when the user asks a window to close (the title bar's button, the
/// window manager); the window is closed as well when the window plugin's
/// close_when_requested is set.
struct WindowCloseRequested {
    Entity window;
};

/// Sent when a window's drawing area lost its picture (it was just mapped,
/// or uncovered), so the renderer draws it again.
struct WindowExposed {
    Entity window;
};

}  // namespace engine
