#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace bench {

/// A connection of its own to the display, with the root window of its
/// first screen and a graphics context on it: what a benchmark's painter,
/// watcher or capturer starts from.
class XClient {
  public:
    /// Connects to DISPLAY; nullopt when there is no server to talk to.
    static std::optional<XClient> open() {
        XClient out;
        out.c_.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(out.c_.get()) != 0) {
            return std::nullopt;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(out.c_.get())).data;
        out.root_ = screen->root;
        out.depth_ = screen->root_depth;
        out.gc_ = xcb_generate_id(out.c_.get());
        xcb_create_gc(out.c_.get(), out.gc_, out.root_, 0, nullptr);
        return out;
    }

    xcb_connection_t* connection() const { return c_.get(); }
    xcb_window_t root() const { return root_; }
    std::uint8_t depth() const { return depth_; }
    xcb_gcontext_t gc() const { return gc_; }

    /// A round trip: what was sent before has been done by the server; false
    /// when no reply came (the connection broke).
    bool round_trip() const {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr);
        const bool replied = reply != nullptr;
        std::free(reply);
        return replied;
    }

  private:
    XClient() = default;

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c_{nullptr, xcb_disconnect};
    xcb_window_t root_ = 0;
    std::uint8_t depth_ = 0;
    xcb_gcontext_t gc_ = 0;
};

}  // namespace bench
