// The GLFW + X11 window back end: the one place of the engine that sees
// GLFW and Xlib.
#include "engine/window/glfw_window_backend.hpp"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <common_skf/line_printer.hpp>
#include <platform/x11/clipboard_reader.hpp>

#include "engine/window/window_backend.hpp"
#include "engine/window/x_keycode.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace engine {

namespace {

// Xlib's default handlers end the process; a vanished window or a dead
// server must not. GLFW 3.3 puts Xlib's default error handler back after
// each of its own X requests, so ours is installed again after every call.
int on_x_error(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    common_skf::print_error_line(std::string("X error: ") + text);
    // Xlib ignores this value; returning at all is what lets the program go on.
    return 0;
}

// Set by both I/O handlers below and cleared when a back end is opened. Polling, the clipboard,
// the fullscreen request and the fleur cursor check it, so as not to use a dead connection.
std::atomic<bool> g_server_lost{false};

int on_x_io_error(Display*) {
    // The exchange lets only the first call print, however many requests fail afterwards.
    if (!g_server_lost.exchange(true)) {
        common_skf::print_error_line("The connection to the X server was lost");
    }
    return 0;
}

// Xlib calls this after the I/O error handler has returned, in place of its default, which exits
// the process. It is set per display, in the constructor.
void on_x_io_error_exit(Display*, void*) {
    g_server_lost = true;
}

// The handler is one for the whole process, not per display.
void restore_x_handlers() {
    XSetErrorHandler(on_x_error);
}

/// Restores the X error handler when a scope of GLFW calls ends.
struct GlfwCalls {
    GlfwCalls() = default;
    GlfwCalls(const GlfwCalls&) = delete;
    GlfwCalls& operator=(const GlfwCalls&) = delete;
    // As a destructor it covers every return path. Declared first in a method, the object outlives
    // the GLFW calls made after it.
    ~GlfwCalls() { restore_x_handlers(); }
};

// GLFW reports its reasons through the callback alone. Calls that may fail clear this first, so
// that a reason read after a failure is not left from an earlier one.
std::string g_last_glfw_error;
void on_glfw_error(int, const char* description) {
    g_last_glfw_error = description != nullptr ? description : "unknown GLFW error";
}

// GLFW's state belongs to the whole process, so one back end may exist at a time.
// open_glfw_window_backend takes the flag; the destructor or a failed start gives it back.
std::atomic<bool> g_glfw_in_use{false};

// Mesa unloads its DRI driver with the last context; kept loaded, a later
// start in the process reuses it, and what the driver keeps for the whole
// process stays attributed to it (and to the leak suppressions that name it).
void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string_view::npos) {
                // NOLOAD makes this act only on a library that is already loaded, and NODELETE
                // keeps it in memory when its last handle is closed. The handle is dropped on
                // purpose: the flag does the work.
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Zero carries the walk on to the next library.
            return 0;
        },
        nullptr);
}

// Buttons without a kind of their own keep GLFW's number, which counts from 0: the sixth button
// becomes Other with 5.
MouseButton button_from_glfw(int button) {
    switch (button) {
        case GLFW_MOUSE_BUTTON_LEFT:
            return MouseButton::left();
        case GLFW_MOUSE_BUTTON_RIGHT:
            return MouseButton::right();
        case GLFW_MOUSE_BUTTON_MIDDLE:
            return MouseButton::middle();
        case GLFW_MOUSE_BUTTON_4:
            return {MouseButton::Kind::Back, 0};
        case GLFW_MOUSE_BUTTON_5:
            return {MouseButton::Kind::Forward, 0};
        default:
            return {MouseButton::Kind::Other, static_cast<std::uint16_t>(button)};
    }
}

// Used for the shared context and for every window made after it, so that their contexts match and
// can share objects.
void context_hints() {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
}

// Long enough for an owner that is merely busy, short enough that a frame
// or two is all a stalled one costs.
constexpr std::chrono::milliseconds kClipboardTimeout{250};
// Far more than any field takes; a paste is cut to the field afterwards.
constexpr std::size_t kClipboardMaxBytes = 4 << 20;

// Keeps large sizes positive: 3,000,000,000 would not fit an int and becomes 1,073,741,824.
int as_int(unsigned v) {
    return static_cast<int>(std::min(v, 1u << 30));
}

class GlfwWindowBackend final : public WindowBackend, public GlSurfaces {
  public:
    // GLFW must be initialised by now, or there is no display to ask for. A null display is
    // allowed for; the methods that use Xlib directly check for it.
    GlfwWindowBackend() : display_(glfwGetX11Display()) {
        if (display_ != nullptr) {
            XSetIOErrorExitHandler(display_, on_x_io_error_exit, nullptr);
        }
        // Now, so that a paste's bound is spent on the owner's answer alone.
        open_clipboard();
    }

    ~GlfwWindowBackend() override {
        {
            // The block ends before g_glfw_in_use is cleared, so the error handler is back in
            // place before another back end can be opened.
            GlfwCalls calls;
            for (auto& [e, w] : windows_) {
                glfwDestroyWindow(w.handle);
            }
            windows_.clear();
            if (shared_ != nullptr) {
                glfwDestroyWindow(shared_);
            }
            if (hand_ != nullptr) {
                glfwDestroyCursor(hand_);
            }
            // The cursor was made on GLFW's display, which glfwTerminate closes, so it is freed
            // before that. After a lost server no request may go out.
            if (fleur_ != 0 && display_ != nullptr && !g_server_lost) {
                XFreeCursor(display_, fleur_);
            }
            glfwTerminate();
        }
        g_glfw_in_use = false;
    }

    GlfwWindowBackend(const GlfwWindowBackend&) = delete;
    GlfwWindowBackend& operator=(const GlfwWindowBackend&) = delete;

    // Makes the window hidden, places it, and only then shows it. On failure nothing is stored and
    // GLFW's reason is returned. With a shared context the window's own context is current on
    // return.
    tl::expected<void, std::string> create(Entity e, const WindowRequest& r) override {
        GlfwCalls calls;
        glfwDefaultWindowHints();
        // Only windows made after create_shared_context get a GL context, and it shares objects
        // with that one. Earlier windows have none, so the shared context must come first for
        // windows that are to be drawn on.
        if (shared_ != nullptr) {
            context_hints();
        } else {
            glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        // A borderless window has no frame, whatever decorations says.
        glfwWindowHint(GLFW_DECORATED, r.decorations && !r.borderless ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, r.resizable ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_FLOATING, r.always_on_top ? GLFW_TRUE : GLFW_FALSE);
        const glm::uvec2 size = r.borderless ? r.borderless->size : r.size;
        g_last_glfw_error.clear();
        // GLFW refuses sizes below 1, hence the lower bound.
        GLFWwindow* handle =
            glfwCreateWindow(as_int(std::max(size.x, 1u)), as_int(std::max(size.y, 1u)),
                             r.title.c_str(), nullptr, shared_);
        if (handle == nullptr) {
            return tl::make_unexpected(g_last_glfw_error.empty() ? std::string("GLFW failed")
                                                                 : g_last_glfw_error);
        }
        auto& w = windows_[e];
        w.handle = handle;
        w.entity = e;
        w.owner = this;
        // The callbacks find their window through this pointer. It stays valid because a std::map
        // does not move its elements when others come or go.
        glfwSetWindowUserPointer(handle, &w);
        install_callbacks(handle);
        if (shared_ != nullptr) {
            glfwMakeContextCurrent(handle);
            // Applies to the current context, so the window's must be made current first.
            glfwSwapInterval(0);  // the frame limiter paces frames
        }
        place(w, r);
        if (r.visible) {
            glfwShowWindow(handle);
        }
        if (r.borderless) {
            set_fullscreen_state(handle, true);
        }
        apply_cursor(handle, r.cursor);
        // Callbacks tell only of changes, so the starting size, scale and focus are queued by
        // hand.
        report_initial(w);
        return {};
    }

    // Sends GLFW only what differs between the two requests. An entity without a window is
    // ignored.
    void update(Entity e, const WindowRequest& before, const WindowRequest& after) override {
        auto it = windows_.find(e);
        if (it == windows_.end()) {
            return;
        }
        GlfwCalls calls;
        GLFWwindow* h = it->second.handle;
        if (before.title != after.title) {
            glfwSetWindowTitle(h, after.title.c_str());
        }
        if (before.resizable != after.resizable) {
            glfwSetWindowAttrib(h, GLFW_RESIZABLE, after.resizable ? GLFW_TRUE : GLFW_FALSE);
        }
        if (before.always_on_top != after.always_on_top) {
            glfwSetWindowAttrib(h, GLFW_FLOATING, after.always_on_top ? GLFW_TRUE : GLFW_FALSE);
        }
        // Compares the effect, not the field: going borderless with decorations on takes the frame
        // away, and flipping decorations while borderless does nothing.
        const bool decorated_before = before.decorations && !before.borderless;
        const bool decorated_after = after.decorations && !after.borderless;
        if (decorated_before != decorated_after) {
            glfwSetWindowAttrib(h, GLFW_DECORATED, decorated_after ? GLFW_TRUE : GLFW_FALSE);
        }
        // A changed size alone does not count while the window is borderless, since its rectangle
        // then comes from borderless.
        if (before.borderless != after.borderless || before.center_on != after.center_on ||
            (!after.borderless && before.size != after.size)) {
            // Fullscreen is left before the move and entered after it. A window manager may hold a
            // fullscreen window in place, and picks the monitor from where the window is.
            if (before.borderless && !after.borderless) {
                set_fullscreen_state(h, false);
            }
            place(it->second, after);
            if (after.borderless) {
                set_fullscreen_state(h, true);
            }
        }
        if (before.visible != after.visible) {
            after.visible ? glfwShowWindow(h) : glfwHideWindow(h);
        }
        if (before.cursor != after.cursor) {
            apply_cursor(h, after.cursor);
        }
    }

    void focus(Entity e) override {
        if (auto it = windows_.find(e); it != windows_.end()) {
            GlfwCalls calls;
            glfwFocusWindow(it->second.handle);
        }
    }

    void set_cursor_position(Entity e, glm::dvec2 p) override {
        if (auto it = windows_.find(e); it != windows_.end()) {
            GlfwCalls calls;
            glfwSetCursorPos(it->second.handle, p.x, p.y);
            // Stored so that report_cursor_if_moved finds no difference and reports no catch-up
            // for the warp.
            it->second.cursor = p;  // the engine knows it: no motion
        }
    }

    void destroy(Entity e) override {
        if (auto it = windows_.find(e); it != windows_.end()) {
            GlfwCalls calls;
            if (glfwGetCurrentContext() == it->second.handle) {
                glfwMakeContextCurrent(nullptr);
            }
            glfwDestroyWindow(it->second.handle);
            // Erased after the handle is destroyed, because the handle's user pointer points into
            // this entry.
            windows_.erase(it);
        }
    }

    // The callbacks run inside glfwPollEvents and append to events_. The list is handed over and
    // left empty, with what create or other calls queued since the last poll. After the server is
    // lost, events still queued are handed out without touching GLFW.
    std::vector<WindowEvent> poll() override {
        if (!g_server_lost) {
            GlfwCalls calls;
            glfwPollEvents();
        }
        return std::exchange(events_, {});
    }

    // Position and size of the content area, without the window manager's frame.
    std::optional<DesktopRect> geometry(Entity e) override {
        auto it = windows_.find(e);
        if (it == windows_.end()) {
            return std::nullopt;
        }
        GlfwCalls calls;
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetWindowPos(it->second.handle, &x, &y);
        glfwGetWindowSize(it->second.handle, &w, &h);
        return DesktopRect{{x, y}, {static_cast<unsigned>(w), static_cast<unsigned>(h)}};
    }

    // GLFW 3.3 waits for the clipboard owner's answer without a bound, so a
    // stopped or hung owner would stall the frame loop: the desktop's
    // clipboard is read on a connection of its own with a deadline. What the
    // program copied itself is handed out here, since GLFW answers other
    // clients' requests (that read's among them) only while it polls.
    std::optional<std::string> clipboard_text() override {
        if (g_server_lost) {
            return std::nullopt;
        }
        if (owns_clipboard()) {
            return copied_;
        }
        // Tries again if the constructor could not open the reader, so a failed start does not end
        // pasting for good.
        if (!clipboard_ && !open_clipboard()) {
            return std::nullopt;
        }
        auto text = clipboard_->read_text(kClipboardTimeout, kClipboardMaxBytes);
        if (!text) {
            common_skf::print_error_line("Nothing pasted: " + text.error().message);
            return std::nullopt;
        }
        return *text;
    }

    void set_clipboard_text(const std::string& text) override {
        if (!g_server_lost) {
            GlfwCalls calls;
            // GLFW needs no window for the clipboard, so null will do.
            glfwSetClipboardString(nullptr, text.c_str());
            // GLFW's own window owns it now; GLFW does not name that window.
            if (display_ != nullptr) {
                // The owner and the text are stored together: copied_ is handed out only while
                // this same window still owns the selection.
                clipboard_owner_ = XGetSelectionOwner(display_, clipboard_atom());
                copied_ = text;
            }
        }
    }

    GlSurfaces* gl_surfaces() override { return this; }

    // May be called again: an existing context is just made current. On failure shared_ stays
    // null, and create goes on making windows without GL.
    tl::expected<void, std::string> create_shared_context() override {
        GlfwCalls calls;
        if (shared_ != nullptr) {
            glfwMakeContextCurrent(shared_);
            return {};
        }
        glfwDefaultWindowHints();
        context_hints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        g_last_glfw_error.clear();
        // A hidden window of one pixel, as GLFW gives no context without a window. It lives until
        // the destructor, so objects shared through it outlast the windows that are closed.
        shared_ = glfwCreateWindow(1, 1, "shared context", nullptr, nullptr);
        if (shared_ == nullptr) {
            return tl::make_unexpected(g_last_glfw_error.empty() ? std::string("no context")
                                                                 : g_last_glfw_error);
        }
        glfwMakeContextCurrent(shared_);
        // Only now, because creating the context is what loads the driver.
        keep_gl_driver_loaded();
        return {};
    }

    void make_shared_current() override {
        GlfwCalls calls;
        glfwMakeContextCurrent(shared_);
    }

    // False when the entity has no window or no shared context exists; the current context is then
    // left as it was.
    bool make_current(Entity e) override {
        auto it = windows_.find(e);
        if (it == windows_.end() || shared_ == nullptr) {
            return false;
        }
        GlfwCalls calls;
        glfwMakeContextCurrent(it->second.handle);
        return true;
    }

    void swap_buffers(Entity e) override {
        if (auto it = windows_.find(e); it != windows_.end() && shared_ != nullptr) {
            GlfwCalls calls;
            glfwSwapBuffers(it->second.handle);
        }
    }

    // The size in pixels, which can differ from the window size on a scaled display. An unknown
    // window gives 0 by 0.
    glm::uvec2 framebuffer_size(Entity e) override {
        auto it = windows_.find(e);
        if (it == windows_.end()) {
            return {0, 0};
        }
        GlfwCalls calls;
        int w = 0, h = 0;
        glfwGetFramebufferSize(it->second.handle, &w, &h);
        return {static_cast<unsigned>(std::max(w, 0)), static_cast<unsigned>(std::max(h, 0))};
    }

  private:
    // Its address is the GLFW window's user pointer, so it must stay in windows_ for as long as
    // the handle lives.
    struct Native {
        GLFWwindow* handle = nullptr;
        Entity entity;
        GlfwWindowBackend* owner = nullptr;
        /// The pointer's position as last reported or warped to; none outside.
        std::optional<glm::dvec2> cursor;
    };

    static Native& native(GLFWwindow* h) {
        return *static_cast<Native*>(glfwGetWindowUserPointer(h));
    }

    // Reports each motion, even to the same spot; no position means that the pointer left the
    // window.
    static void report_cursor(Native& n, std::optional<glm::dvec2> position) {
        n.cursor = position;
        n.owner->events_.emplace_back(window_event::CursorMoved{n.entity, position});
    }

    // After a warp, GLFW 3.3 on X11 drops every motion that ends on the
    // pixel it warped the pointer to, and every one that ends where it last
    // reported the pointer before the warp (a warp does not move its own
    // record), so the position last reported may be stale. Where a stale one
    // does harm (a press picks with it, the next motion is measured from it)
    // the pointer is asked where it is. The travel it missed is reported as
    // a catch-up, not as motion: it was never seen as motion.
    static void report_cursor_if_moved(GLFWwindow* w) {
        auto& n = native(w);
        glm::dvec2 now{0.0};
        glfwGetCursorPos(w, &now.x, &now.y);
        if (n.cursor != now) {
            n.cursor = now;
            n.owner->events_.emplace_back(
                window_event::CursorMoved{.window = n.entity, .position = now, .catch_up = true});
        }
    }

    // GLFW takes plain function pointers, so the lambdas capture nothing and reach the back end
    // through native(). The user pointer must be set before this is called. They only queue
    // events; the engine sees these when poll returns.
    void install_callbacks(GLFWwindow* h) {
        glfwSetWindowCloseCallback(h, [](GLFWwindow* w) {
            // The engine decides whether the window closes.
            glfwSetWindowShouldClose(w, GLFW_FALSE);
            auto& n = native(w);
            n.owner->events_.emplace_back(window_event::CloseRequested{n.entity});
        });
        glfwSetFramebufferSizeCallback(h, [](GLFWwindow* w, int width, int height) {
            auto& n = native(w);
            n.owner->events_.emplace_back(
                window_event::Resized{n.entity,
                                      {static_cast<unsigned>(std::max(width, 0)),
                                       static_cast<unsigned>(std::max(height, 0))}});
        });
        glfwSetWindowRefreshCallback(h, [](GLFWwindow* w) {
            auto& n = native(w);
            n.owner->events_.emplace_back(window_event::Exposed{n.entity});
        });
        // Only the horizontal scale is passed on.
        glfwSetWindowContentScaleCallback(h, [](GLFWwindow* w, float sx, float) {
            auto& n = native(w);
            n.owner->events_.emplace_back(window_event::ScaleFactorChanged{n.entity, sx});
        });
        glfwSetWindowFocusCallback(h, [](GLFWwindow* w, int focused) {
            auto& n = native(w);
            // Asked only while the pointer is over the window; otherwise a position outside it
            // would be reported as a catch-up.
            if (focused == GLFW_TRUE && glfwGetWindowAttrib(w, GLFW_HOVERED) == GLFW_TRUE) {
                report_cursor_if_moved(w);
            }
            n.owner->events_.emplace_back(window_event::Focused{n.entity, focused == GLFW_TRUE});
        });
        glfwSetCursorPosCallback(h, [](GLFWwindow* w, double x, double y) {
            report_cursor(native(w), glm::dvec2{x, y});
        });
        glfwSetCursorEnterCallback(h, [](GLFWwindow* w, int entered) {
            if (entered == GLFW_TRUE) {
                report_cursor_if_moved(w);
            } else {
                report_cursor(native(w), std::nullopt);
            }
        });
        glfwSetMouseButtonCallback(h, [](GLFWwindow* w, int button, int action, int) {
            // The catch-up is queued before the press, so that the press is handled at the true
            // position. A release does not ask.
            if (action == GLFW_PRESS) {
                report_cursor_if_moved(w);
            }
            auto& n = native(w);
            n.owner->events_.emplace_back(window_event::MouseButtonChanged{
                n.entity, button_from_glfw(button), action == GLFW_PRESS});
        });
        // Keys by their X keycode through the table the global hook shares, so a
        // combination recorded in a window matches at the hook.
        glfwSetKeyCallback(h, [](GLFWwindow* w, int, int scancode, int action, int) {
            // A held key gives one press and one release. Its repeats still arrive as characters
            // through the callback below.
            if (action == GLFW_REPEAT) {
                return;
            }
            // On X11, GLFW's scancode is the X keycode.
            const auto keycode = static_cast<std::uint32_t>(scancode);
            native(w).owner->events_.emplace_back(window_event::KeyChanged{
                key_code_from_x_keycode(keycode), action == GLFW_PRESS, keycode});
        });
        glfwSetCharCallback(h, [](GLFWwindow* w, unsigned codepoint) {
            native(w).owner->events_.emplace_back(
                window_event::CharacterTyped{static_cast<char32_t>(codepoint)});
        });
        glfwSetScrollCallback(h, [](GLFWwindow* w, double dx, double dy) {
            native(w).owner->events_.emplace_back(
                window_event::Scrolled{{static_cast<float>(dx), static_cast<float>(dy)}});
        });
    }

    void report_initial(const Native& w) {
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(w.handle, &fw, &fh);
        events_.emplace_back(window_event::Resized{
            w.entity,
            {static_cast<unsigned>(std::max(fw, 0)), static_cast<unsigned>(std::max(fh, 0))}});
        float sx = 1.0f, sy = 1.0f;
        glfwGetWindowContentScale(w.handle, &sx, &sy);
        events_.emplace_back(window_event::ScaleFactorChanged{w.entity, sx});
        events_.emplace_back(window_event::Focused{
            w.entity, glfwGetWindowAttrib(w.handle, GLFW_FOCUSED) == GLFW_TRUE});
    }

    // Never glfwSetWindowMonitor: GLFW 3.3 does not see RandR 1.5 monitors.
    static void place(const Native& w, const WindowRequest& r) {
        if (r.borderless) {
            glfwSetWindowSize(w.handle, as_int(std::max(r.borderless->size.x, 1u)),
                              as_int(std::max(r.borderless->size.y, 1u)));
            glfwSetWindowPos(w.handle, r.borderless->position.x, r.borderless->position.y);
            return;
        }
        glfwSetWindowSize(w.handle, as_int(std::max(r.size.x, 1u)), as_int(std::max(r.size.y, 1u)));
        if (r.center_on) {
            // The arithmetic is signed, so a window larger than the monitor gets a negative offset
            // and not a huge one. For 800 by 600 on a 1920 by 1080 monitor at 1920, 0 the result
            // is 2480, 240.
            const glm::ivec2 p =
                r.center_on->position + (glm::ivec2(r.center_on->size) - glm::ivec2(r.size)) / 2;
            glfwSetWindowPos(w.handle, p.x, p.y);
        }
    }

    // On failure the reason is printed and clipboard_ stays as it was.
    bool open_clipboard() {
        auto opened = platform::x11::open_clipboard_reader();
        if (!opened) {
            common_skf::print_error_line("Cannot read the clipboard: " + opened.error().message);
            return false;
        }
        clipboard_ = std::move(*opened);
        return true;
    }

    // Asked of the server once and then kept. The display must not be null.
    Atom clipboard_atom() {
        if (clipboard_atom_ == None) {
            clipboard_atom_ = XInternAtom(display_, "CLIPBOARD", False);
        }
        return clipboard_atom_;
    }

    bool owns_clipboard() {
        // The check against None matters: if nobody owns the clipboard, the server answers None as
        // well, and the two would compare equal before the first copy.
        return display_ != nullptr && clipboard_owner_ != None &&
               XGetSelectionOwner(display_, clipboard_atom()) == clipboard_owner_;
    }

    // A window manager that follows the EWMH standard puts a window id in this root property.
    // Without one, nobody would act on the fullscreen message.
    bool window_manager_running() {
        if (display_ == nullptr) {
            return false;
        }
        // True asks only for an existing name; if nobody ever used it, no such window manager has
        // run on this server.
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == 0) {
            return false;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status =
            XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data);
        // A missing property also returns Success, but with no items, so the count is what
        // decides.
        const bool running = status == Success && data != nullptr && count == 1;
        if (data != nullptr) {
            XFree(data);
        }
        return running;
    }

    void set_fullscreen_state(GLFWwindow* h, bool on) {
        if (g_server_lost || !window_manager_running()) {
            return;
        }
        // Zeroed, so the second property slot, l[2], says that only one state is changed.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = glfwGetX11Window(h);
        ev.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
        ev.xclient.format = 32;
        // In the EWMH message 1 adds the state and 0 removes it; the 1 in l[3] marks the sender as
        // a normal application.
        ev.xclient.data.l[0] = on ? 1 : 0;
        ev.xclient.data.l[1] =
            static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False));
        ev.xclient.data.l[3] = 1;
        // Goes to the root window with the masks a window manager listens on. It is a request,
        // which the manager may carry out later or not at all.
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &ev);
        // Xlib buffers requests; the flush sends this one now.
        XFlush(display_);
    }

    // Pointer gets the hand, and every other icon gets the fleur. Each cursor is made on first
    // use, shared by all windows and freed in the destructor.
    void apply_cursor(GLFWwindow* h, CursorIcon icon) {
        if (icon == CursorIcon::Pointer) {
            if (hand_ == nullptr) {
                hand_ = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
            }
            glfwSetCursor(h, hand_);
            return;
        }
        // GLFW 3.3 has no four-arrow cursor; X11's fleur is that cursor.
        if (display_ == nullptr || g_server_lost) {
            return;
        }
        if (fleur_ == 0) {
            fleur_ = XCreateFontCursor(display_, XC_fleur);
        }
        XDefineCursor(display_, glfwGetX11Window(h), fleur_);
        XFlush(display_);
    }

    // GLFW's own connection: opened by glfwInit and closed by glfwTerminate, not here.
    Display* display_;
    GLFWwindow* shared_ = nullptr;
    GLFWcursor* hand_ = nullptr;
    Cursor fleur_ = 0;
    Atom clipboard_atom_ = None;
    /// The window GLFW owned the clipboard with when the program last copied.
    ::Window clipboard_owner_ = None;
    std::string copied_;
    // Null until a reader could be opened.
    std::unique_ptr<platform::ClipboardReader> clipboard_;
    std::map<Entity, Native> windows_;
    std::vector<WindowEvent> events_;
};

}  // namespace

// Fails if a back end is still alive; a new one can be opened once the last pointer to the old one
// is gone.
tl::expected<std::shared_ptr<WindowBackend>, std::string> open_glfw_window_backend() {
    if (g_glfw_in_use.exchange(true)) {
        return tl::make_unexpected(std::string("GLFW is already in use in this process"));
    }
    // Xlib wants this before its other calls when several threads use it, so it comes ahead of
    // glfwInit.
    XInitThreads();
    XSetIOErrorHandler(on_x_io_error);
    // A loss seen by an earlier back end must not silence this one.
    g_server_lost = false;
    glfwSetErrorCallback(on_glfw_error);
    g_last_glfw_error.clear();
    glfwInitHint(GLFW_JOYSTICK_HAT_BUTTONS, GLFW_FALSE);
    const int ok = glfwInit();
    // Run before the result is looked at, since a failed glfwInit may have changed the handler
    // too.
    restore_x_handlers();
    if (ok != GLFW_TRUE) {
        g_glfw_in_use = false;
        return tl::make_unexpected(g_last_glfw_error.empty() ? std::string("GLFW cannot start")
                                                             : g_last_glfw_error);
    }
    return std::shared_ptr<WindowBackend>(std::make_shared<GlfwWindowBackend>());
}

}  // namespace engine
