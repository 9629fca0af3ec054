// What tools/demo needs of X and of the workspace's records, as one small
// program:
//
//   skyloom_demo_helper cli-args GLASSES SHOWN...
//       the workspace's CliArgs in its JSON form: `monitor` the monitor named
//       GLASSES, `initial_rendering_monitors` the SHOWN ones (enabled, 1080p,
//       60 fps), both as this display lists them;
//   skyloom_demo_helper paint-root quadrants|turned
//       the root window's background: a test picture of four flat quadrants
//       on the left 1920x1080 (turned: each quadrant takes the next one's
//       colour), plain grey on the rest;
//   skyloom_demo_helper close PID
//       asks every top-level window of process PID to close (WM_DELETE_WINDOW).
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"

namespace {

// Status 2 stands for a wrong command line, while failures during the work itself return 1.
int usage() {
    std::fputs(
        "usage: skyloom_demo_helper cli-args GLASSES SHOWN...\n"
        "       skyloom_demo_helper paint-root quadrants|turned\n"
        "       skyloom_demo_helper close PID\n",
        stderr);
    return 2;
}

// The first name is the glasses' monitor and the rest are those to show, so at least two are
// needed. The JSON is printed after every name has been found, which leaves standard output empty
// on failure.
int cli_args(const std::vector<std::string_view>& names) {
    if (names.size() < 2) {
        return usage();
    }
    // The monitors are listed once, so the ids compared further down come from the same listing.
    const auto listed = common_skf::get_rendering_windows();
    // Returns a copy of the entry, which lets the caller change its properties without touching
    // the list. It prints its own error, so callers just return 1.
    const auto find = [&](std::string_view name) -> std::optional<common_skf::RenderingWindow> {
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [&](const auto& m) { return m.name == name; });
        if (it == listed.end()) {
            std::fprintf(stderr, "skyloom_demo_helper: no monitor named %.*s on this display\n",
                         static_cast<int>(name.size()), name.data());
            return std::nullopt;
        }
        return *it;
    };
    common_skf::CliArgs args;
    args.monitor = find(names.front());
    if (!args.monitor) {
        return 1;
    }
    for (auto name = names.begin() + 1; name != names.end(); ++name) {
        auto shown = find(*name);
        if (!shown) {
            return 1;
        }
        // The workspace would show its own window on that screen.
        if (shown->id == args.monitor->id) {
            std::fprintf(stderr, "skyloom_demo_helper: the glasses' monitor cannot be shown\n");
            return 1;
        }
        // Replaces whatever properties the listing gave. The glasses' own monitor keeps those it
        // was listed with.
        shown->properties = common_skf::rendering_window_properties_default();
        args.initial_rendering_monitors.push_back(std::move(*shown));
    }
    std::puts(common_skf::cli_args_stringify(args)->c_str());
    return 0;
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb_connect returns an object even when it fails, so the error has to be asked for instead of
// testing for null. The null name makes it use the DISPLAY environment variable.
Connection connect() {
    Connection c(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(c.get()) != 0) {
        std::fputs("skyloom_demo_helper: cannot open the display\n", stderr);
        std::exit(1);
    }
    return c;
}

/// Waits until the server has handled every request sent so far.
void round_trip(xcb_connection_t* c) {
    // The server handles a client's requests in order, so the reply to this cheap query means that
    // the earlier ones are done. Waiting for it also flushes the output buffer. A failed query
    // gives null, which free accepts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

int paint_root(std::string_view picture) {
    if (picture != "quadrants" && picture != "turned") {
        return usage();
    }
    const Connection c = connect();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    // The colours below are written straight into pixels as 0xRRGGBB, which relies on this depth.
    if (screen->root_depth != 24) {
        std::fputs("skyloom_demo_helper: the root is not 24 bits deep\n", stderr);
        return 1;
    }
    // The pixmap is as large as the root, so the background is not tiled into repeated pictures.
    const xcb_pixmap_t pixmap = xcb_generate_id(c.get());
    xcb_create_pixmap(c.get(), screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                      screen->height_in_pixels);
    const xcb_gcontext_t gc = xcb_generate_id(c.get());
    xcb_create_gc(c.get(), gc, pixmap, 0, nullptr);
    const auto fill = [&](std::uint32_t rgb, std::int16_t x, std::int16_t y, std::uint16_t w,
                          std::uint16_t h) {
        // The foreground belongs to the shared graphics context, so it has to be set before each
        // rectangle is drawn.
        xcb_change_gc(c.get(), gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rect{x, y, w, h};
        xcb_poly_fill_rectangle(c.get(), pixmap, gc, 1, &rect);
    };
    // A new pixmap has undefined contents, so the whole area is filled first and the quadrants are
    // drawn over it.
    fill(0x808080, 0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // Top left, top right, bottom right, bottom left: red, green, blue, yellow.
    constexpr std::array<std::uint32_t, 4> colours{0xdc2828, 0x28c83c, 0x2850dc, 0xf0dc28};
    // With a turn of 1, the top left takes colours[1], green, and the bottom left wraps around to
    // (3 + 1) % 4 = 0, red.
    const std::size_t turn = picture == "turned" ? 1 : 0;
    // The corners run clockwise in the same order as the colours. Quadrants of 960x540 placed at
    // these points add up to 1920x1080.
    constexpr std::array<std::array<std::int16_t, 2>, 4> corners{
        {{0, 0}, {960, 0}, {960, 540}, {0, 540}}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        fill(colours[(i + turn) % colours.size()], corners[i][0], corners[i][1], 960, 540);
    }
    // Setting the background does not repaint anything. The clear that follows does, and its zero
    // width and height stand for the rest of the window from 0, 0.
    xcb_change_window_attributes(c.get(), screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c.get(), 0, screen->root, 0, 0, 0, 0);
    // The root keeps the pixmap as its background after it is freed.
    xcb_free_pixmap(c.get(), pixmap);
    xcb_free_gc(c.get(), gc);
    // Leaving the function closes the connection, which does not flush, so requests still in the
    // buffer would be lost without this wait.
    round_trip(c.get());
    return 0;
}

// The 0 for only_if_exists lets the server create the atom if it is new, so XCB_ATOM_NONE comes
// back only when there is no reply.
xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr),
        std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks for one 32-bit unit of the property. A window without it answers with a length of 0, so the
// check for 4 bytes covers both a missing and a malformed value.
std::optional<std::uint32_t> window_pid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pid) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

int close_windows(std::string_view pid_text) {
    char* end = nullptr;
    // strtoul needs a terminated string, which a string_view does not promise.
    const std::string text(pid_text);
    const unsigned long pid = std::strtoul(text.c_str(), &end, 10);
    // Text such as "12a" stops at the 'a' and is refused. The empty text needs its own test
    // because *end is already the terminator there.
    if (text.empty() || *end != '\0') {
        return usage();
    }
    const Connection c = connect();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const xcb_atom_t net_wm_pid = atom(c.get(), "_NET_WM_PID");
    const xcb_atom_t protocols = atom(c.get(), "WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom(c.get(), "WM_DELETE_WINDOW");
    // The query returns the direct children of the root, and these are the windows considered.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), root), nullptr), std::free);
    if (!tree) {
        return 1;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int asked = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // An empty optional is unequal to any number, so windows that do not state a process are
        // skipped too.
        if (window_pid(c.get(), children[i], net_wm_pid) != pid) {
            continue;
        }
        // Zeroed first, because xcb_send_event sends the full 32 bytes and just two of the five
        // data words are set below.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = children[i];
        message.type = protocols;
        message.data.data32[0] = delete_window;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask, the server delivers the event to the client that created the
        // window.
        xcb_send_event(c.get(), 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        ++asked;
    }
    // Makes sure the messages have left before the connection closes. It does not wait for the
    // windows to go away.
    round_trip(c.get());
    if (asked == 0) {
        std::fprintf(stderr, "skyloom_demo_helper: process %lu has no window\n", pid);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lives as long as the program, so they can be passed on
    // freely.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    if (args.front() == "cli-args") {
        // Takes a variable number of names and checks the count itself, unlike the two commands
        // below, which need exactly one operand.
        return cli_args(rest);
    }
    if (args.front() == "paint-root" && rest.size() == 1) {
        return paint_root(rest.front());
    }
    if (args.front() == "close" && rest.size() == 1) {
        return close_windows(rest.front());
    }
    // Reached for an unknown command and for a known one with the wrong number of operands.
    return usage();
}
