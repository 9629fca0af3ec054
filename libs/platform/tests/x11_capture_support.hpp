#pragma once

// What the X capture tests share: a second client that paints the root
// window, and the pixels of a captured frame.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/captured_frame.hpp"

namespace platform::test_support {

// A second client that paints the root window and watches the pointer, as
// other programs on the desktop do.
class Painter {
  public:
    Painter() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, root_, 0, nullptr);
    }
    ~Painter() { xcb_disconnect(c_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
              std::uint32_t rgb) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rect{x, y, w, h};
        xcb_poly_fill_rectangle(c_, root_, gc_, 1, &rect);
        sync();
    }

    std::pair<int, int> pointer() {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply{
            xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr), &std::free};
        return reply ? std::pair<int, int>{reply->root_x, reply->root_y} : std::pair{-1, -1};
    }

    // Redefines (or, with width 0, removes) a monitor without output. The
    // capturers read only when a test asks, so none sees the gap between the
    // two commands.
    static void set_monitor(std::string_view name, int x, int width) {
        std::string command = fmt::format("xrandr --delmonitor {} 2>/dev/null", name);
        if (width != 0) {
            command += fmt::format("; xrandr --setmonitor {} {}/{}x1080/286+{}+0 none", name,
                                   width, width * 254 / 960, x);
        }
        ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    }

  private:
    // A reply, so the server has done everything asked before it.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

struct Pixel {
    std::uint8_t b, g, r;
    bool operator==(const Pixel&) const = default;
};

inline Pixel pixel_at(const CapturedFrame& frame, std::uint32_t x, std::uint32_t y) {
    const auto* p = frame.bytes().data() + (std::size_t{y} * frame.width() + x) * 4;
    return {p[0], p[1], p[2]};
}

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << fmt::format("BGR({}, {}, {})", p.b, p.g, p.r);
}

}  // namespace platform::test_support
