#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <tl/expected.hpp>

#include "engine/entity.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"

namespace engine {

class GlSurfaces;

/// A rectangle of the desktop in physical pixels.
struct DesktopRect {
    glm::ivec2 position{0};
    glm::uvec2 size{0};
    bool operator==(const DesktopRect&) const = default;
};

/// What a window should look like, with monitor entities already resolved
/// to their rectangles: all a back end needs, and all the sync compares.
struct WindowRequest {
    std::string title;
    glm::uvec2 size{1280, 720};
    /// Windowed: centre on this monitor rectangle; none lets the system place it.
    std::optional<DesktopRect> center_on;
    /// Borderless full screen: cover exactly this rectangle.
    std::optional<DesktopRect> borderless;
    bool resizable = true;
    bool always_on_top = false;
    bool decorations = true;
    bool visible = true;
    CursorIcon cursor = CursorIcon::Pointer;
    bool operator==(const WindowRequest&) const = default;
};

/// What the back end reports about its windows and the input they receive.
namespace window_event {
struct CloseRequested {
    Entity window;
};
struct Resized {
    Entity window;
    glm::uvec2 size;  ///< physical pixels of the drawing area
};
/// The drawing area's picture was lost (mapped, uncovered).
struct Exposed {
    Entity window;
};
struct ScaleFactorChanged {
    Entity window;
    float scale_factor;
};
struct Focused {
    Entity window;
    bool focused;
};
struct CursorMoved {
    Entity window;
    std::optional<glm::dvec2> position;  ///< none: the pointer left the window
    /// Read where the pointer is, not reported by a motion: the back end
    /// catching up on travel it was not told of. It moves the pointer and is
    /// no motion, or that travel would land in one frame as a drag.
    bool catch_up = false;
};
struct MouseButtonChanged {
    Entity window;
    MouseButton button;
    bool pressed;
};
struct KeyChanged {
    KeyCode key;
    bool pressed;
    /// The platform's code of the key (GLFW's scancode: the X keycode); what
    /// tells apart keys that arrive as KeyCode::Unidentified.
    std::uint32_t native = 0;
};
struct CharacterTyped {
    char32_t codepoint;
};
struct Scrolled {
    glm::vec2 delta;
    ScrollUnit unit = ScrollUnit::Line;
};
/// A touchpad pinch gesture's amount (GLFW 3.3 reports none on X11).
struct Pinched {
    float delta;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::CloseRequested, window_event::Resized,
                 window_event::ScaleFactorChanged, window_event::Focused, window_event::CursorMoved,
                 window_event::MouseButtonChanged, window_event::KeyChanged,
                 window_event::CharacterTyped, window_event::Scrolled, window_event::Pinched,
                 window_event::Exposed>;

/// The OS windows behind the window entities. Single-threaded: the frame
/// loop calls it from its own thread only.
class WindowBackend {
  public:
    virtual ~WindowBackend() = default;

    /// Opens the window for the entity.
    [[nodiscard]] virtual tl::expected<void, std::string> create(Entity window,
                                                                 const WindowRequest& request) = 0;
    /// Applies what differs between the two requests.
    virtual void update(Entity window, const WindowRequest& before, const WindowRequest& after) = 0;
    virtual void focus(Entity window) = 0;
    /// Physical pixels relative to the drawing area.
    virtual void set_cursor_position(Entity window, glm::dvec2 position) = 0;
    virtual void destroy(Entity window) = 0;
    /// What happened since the last poll, in order.
    virtual std::vector<WindowEvent> poll() = 0;
    /// Where the drawing area of the window is on the desktop now.
    virtual std::optional<DesktopRect> geometry(Entity window) = 0;

    /// The desktop's clipboard as text, as its owner hands it over; none
    /// when it is empty or holds no text.
    virtual std::optional<std::string> clipboard_text() = 0;
    /// Makes the program the clipboard's owner, holding `text`.
    virtual void set_clipboard_text(const std::string& text) = 0;

    /// The OpenGL surfaces of these windows, when the back end has them.
    virtual GlSurfaces* gl_surfaces() { return nullptr; }
};

/// OpenGL contexts of a window back end: one shared context made first (on
/// a hidden window) and one per window sharing its objects.
class GlSurfaces {
  public:
    virtual ~GlSurfaces() = default;

    /// Makes the shared OpenGL 3.3 core context with an sRGB-capable
    /// framebuffer and makes it current; every later window shares it.
    [[nodiscard]] virtual tl::expected<void, std::string> create_shared_context() = 0;
    virtual void make_shared_current() = 0;
    /// False when the entity has no open window.
    virtual bool make_current(Entity window) = 0;
    virtual void swap_buffers(Entity window) = 0;
    virtual glm::uvec2 framebuffer_size(Entity window) = 0;
};

}  // namespace engine
