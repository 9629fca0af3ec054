#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

/// An XCB reply or error; XCB hands both out as malloc'd memory.
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

/// One XCB connection with RandR 1.5 checked, for the thread that owns it.
/// XCB reports errors per request, so a dead server shows up as failed
/// replies, never as an exit of the process.
class XcbConnection {
  public:
    /// Connects to $DISPLAY.
    [[nodiscard]] static tl::expected<XcbConnection, PlatformError> open();

    XcbConnection(XcbConnection&& other) noexcept;
    XcbConnection& operator=(XcbConnection&& other) noexcept;
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;
    ~XcbConnection();

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    /// Physical size of the screen when the connection was made, for
    /// keeping its dots per inch when the size changes.
    std::uint32_t width_mm() const { return width_mm_; }
    std::uint32_t height_mm() const { return height_mm_; }
    std::uint16_t width_px() const { return width_px_; }
    std::uint16_t height_px() const { return height_px_; }

    /// Set once the link to the server is broken; every later request fails.
    bool broken() const;

  private:
    XcbConnection() = default;

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint32_t width_mm_ = 0;
    std::uint32_t height_mm_ = 0;
    std::uint16_t width_px_ = 0;
    std::uint16_t height_px_ = 0;
};

}  // namespace platform::x11
