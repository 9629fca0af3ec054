/*
 * Opens an X connection, finds the screen the display string names, copies its root window and
 * sizes, and turns away a server without RandR 1.5. open() fills a local XcbConnection step by
 * step, so an early error return leaves the disconnecting to the destructor. Moves hand the xcb
 * pointer on and leave null behind, so one object at a time is responsible for closing the link.
 */
#include "x11/xcb_connection.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace platform::x11 {

namespace {

// Without XAUTHORITY, xcb_connect has libXau build the authority file's name
// in one static buffer, so the threads that open connections of their own
// open them one at a time.
constinit std::mutex connect_mutex;

const char* connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR:
            return "socket, pipe or stream error";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "extension not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "no usable DISPLAY";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "no such screen";
        default:
            return "connection failed";
    }
}

}  // namespace

tl::expected<XcbConnection, PlatformError> XcbConnection::open() {
    XcbConnection result;
    int screen_number = 0;
    {
        // Held for the connect alone; the requests below run on this object's own connection and
        // need no turn.
        const std::scoped_lock lock(connect_mutex);
        result.connection_ = xcb_connect(nullptr, &screen_number);
    }
    // xcb_connect never returns null; a failed connection must still be freed.
    if (const int code = xcb_connection_has_error(result.connection_); code != 0) {
        return tl::make_unexpected(PlatformError{
            fmt::format("cannot connect to the X server: {}", connection_error_text(code))});
    }

    auto screens = xcb_setup_roots_iterator(xcb_get_setup(result.connection_));
    // The screens are records of varying length, so they are stepped through rather than indexed.
    // A display of ":0.1" gives screen_number 1 and takes one step. Past the last screen rem is 0,
    // which has to be tested before data is read.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return tl::make_unexpected(PlatformError{"the X server has no such screen"});
    }
    result.root_ = screens.data->root;
    result.width_mm_ = screens.data->width_in_millimeters;
    result.height_mm_ = screens.data->height_in_millimeters;
    result.width_px_ = screens.data->width_in_pixels;
    result.height_px_ = screens.data->height_in_pixels;

    // This data belongs to the connection and must not be freed, unlike a reply. The check comes
    // before the first RandR request because XCB shuts down a connection that is asked for an
    // extension the server lacks.
    const auto* randr = xcb_get_extension_data(result.connection_, &xcb_randr_id);
    if (!randr || !randr->present) {
        return tl::make_unexpected(PlatformError{"the X server lacks RandR"});
    }
    // Monitors came with RandR 1.5.
    const XcbPtr<xcb_randr_query_version_reply_t> version{xcb_randr_query_version_reply(
        result.connection_, xcb_randr_query_version(result.connection_, 1, 5), nullptr)};
    // A failed query gives a null reply and counts as no RandR 1.5. Version 1.4 is refused by the
    // minor number, while a major number of 2 would pass whatever its minor number.
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5)) {
        return tl::make_unexpected(PlatformError{"the X server lacks RandR 1.5"});
    }
    return result;
}

XcbConnection::XcbConnection(XcbConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      root_(other.root_),
      width_mm_(other.width_mm_),
      height_mm_(other.height_mm_),
      width_px_(other.width_px_),
      height_px_(other.height_px_) {}

XcbConnection& XcbConnection::operator=(XcbConnection&& other) noexcept {
    // Without this test a self-move would disconnect the link and then keep the freed pointer.
    if (this != &other) {
        if (connection_) {
            xcb_disconnect(connection_);
        }
        connection_ = std::exchange(other.connection_, nullptr);
        root_ = other.root_;
        width_mm_ = other.width_mm_;
        height_mm_ = other.height_mm_;
        width_px_ = other.width_px_;
        height_px_ = other.height_px_;
    }
    return *this;
}

XcbConnection::~XcbConnection() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

bool XcbConnection::broken() const {
    // Needs an object that still holds its connection, not one that was moved from.
    return xcb_connection_has_error(connection_) != 0;
}

}  // namespace platform::x11
