// Implements: absolute and relative pointer moves with XTest. See
// platform/x11/pointer_control.hpp.
#include "platform/x11/pointer_control.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <xcb/xtest.h>
#include <fmt/format.h>

#include "linux/os_error.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

class X11PointerControl final : public PointerControl {
  public:
    explicit X11PointerControl(XcbConnection connection) : connection_(std::move(connection)) {}

    // RandR places every monitor in the root window, whose origin is the
    // desktop's top-left corner.
    DesktopPoint virtual_desktop_origin() override { return {0, 0}; }

    tl::expected<void, PlatformError> move_to(std::int32_t x, std::int32_t y) override {
        constexpr std::int32_t kLow = std::numeric_limits<std::int16_t>::min();
        constexpr std::int32_t kHigh = std::numeric_limits<std::int16_t>::max();
        if (x < kLow || x > kHigh || y < kLow || y > kHigh) {
            return linux_os::failure(
                fmt::format("({}, {}) is outside the X coordinate range", x, y));
        }
        auto* c = connection_.get();
        // Detail 0: an absolute motion on the given root. Checked, so the
        // server has moved the pointer before this returns.
        const XcbPtr<xcb_generic_error_t> error{xcb_request_check(
            c, xcb_test_fake_input_checked(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                                           connection_.root(), static_cast<std::int16_t>(x),
                                           static_cast<std::int16_t>(y), 0))};
        if (error) {
            return linux_os::failure(
                fmt::format("XTest motion failed with X error {}", error->error_code));
        }
        if (connection_.broken()) {
            return linux_os::failure("the X server connection is broken");
        }
        return {};
    }

    tl::expected<void, PlatformError> move_by(std::int32_t dx, std::int32_t dy) override {
        auto* c = connection_.get();
        // Asked together, answered in one round trip. The root's size is read
        // each time, as RandR can change it.
        const auto pointer_cookie = xcb_query_pointer(c, connection_.root());
        const auto geometry_cookie = xcb_get_geometry(c, connection_.root());
        const XcbPtr<xcb_query_pointer_reply_t> pointer{
            xcb_query_pointer_reply(c, pointer_cookie, nullptr)};
        const XcbPtr<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c, geometry_cookie, nullptr)};
        if (!pointer || !geometry) {
            return linux_os::failure("the pointer position could not be read");
        }
        // In 64 bits, so no sum of a position and an i32 overflows.
        const auto clamped = [](std::int64_t at, std::int32_t by, std::uint16_t size) {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(at + by, 0, std::max<std::int64_t>(size - 1, 0)));
        };
        return move_to(clamped(pointer->root_x, dx, geometry->width),
                       clamped(pointer->root_y, dy, geometry->height));
    }

  private:
    XcbConnection connection_;
};

}  // namespace

tl::expected<std::unique_ptr<PointerControl>, PlatformError> open_pointer_control() {
    auto connection = XcbConnection::open();
    if (!connection) {
        return tl::make_unexpected(connection.error());
    }
    auto* c = connection->get();
    const XcbPtr<xcb_test_get_version_reply_t> version{
        xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)};
    if (!version) {
        return linux_os::failure("the X server lacks XTest");
    }
    return std::make_unique<X11PointerControl>(std::move(*connection));
}

}  // namespace platform::x11
