#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xcb/randr.h>
#include <tl/expected.hpp>

#include "platform/diagnostic_sink.hpp"
#include "platform/platform_error.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

/// A RandR 1.5 monitor, in the server's get-monitors order.
struct RandrMonitor {
    std::string name;
    xcb_atom_t name_atom = XCB_ATOM_NONE;
    bool primary = false;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    xcb_randr_output_t first_output = XCB_NONE;

    /// The first output's XID, or the name atom with bit 31 set for a monitor
    /// without output. XIDs use 29 bits, so the two never collide, and both
    /// are the same for every client of the server.
    std::uint32_t id() const;
};

/// A monitor's id as RandrMonitor::id gives it.
std::uint32_t randr_monitor_id(xcb_randr_output_t first_output, xcb_atom_t name_atom);

struct RandrGeometry {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const RandrGeometry&) const = default;
};

/// The geometry of the monitor with the id in a get-monitors reply, read in
/// place: no copy and no name looked up; nullopt when it is not there.
std::optional<RandrGeometry> find_monitor_geometry(const xcb_randr_get_monitors_reply_t& reply,
                                                   std::uint32_t id);

/// The RandR 1.5 monitors with their names. A monitor whose name cannot be
/// read is left out and reported.
[[nodiscard]] tl::expected<std::vector<RandrMonitor>, PlatformError> query_monitors(
    const XcbConnection& connection, const DiagnosticSink& diagnostics);

/// The screen's current resources, without the slow probe of the outputs
/// that the full resources query makes.
[[nodiscard]] tl::expected<XcbPtr<xcb_randr_get_screen_resources_current_reply_t>, PlatformError>
query_resources(const XcbConnection& connection);

/// Each monitor's first output, XCB_NONE for a monitor without one.
std::vector<xcb_randr_output_t> first_outputs(const std::vector<RandrMonitor>& monitors);

struct RandrOutput {
    std::string name;
    xcb_randr_crtc_t crtc = XCB_NONE;
};

/// The outputs' names and CRTCs, one entry per output; nullopt where the
/// output's information cannot be read (or the output is XCB_NONE).
std::vector<std::optional<RandrOutput>> query_outputs(const XcbConnection& connection,
                                                      std::span<const xcb_randr_output_t> outputs,
                                                      xcb_timestamp_t config_timestamp);

}  // namespace platform::x11
