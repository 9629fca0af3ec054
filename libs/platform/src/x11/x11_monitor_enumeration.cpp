// Implements: monitor enumeration on RandR 1.5 monitors (order, geometry,
// primary), with modes and rotation from the current screen resources, the
// name from the EDID and the scale from Xft.dpi. Lacks: per-monitor scale
// (X has one resource database for the whole screen).
#include "platform/x11/monitor_enumeration.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "x11/edid.hpp"
#include "x11/randr_monitors.hpp"
#include "x11/x_resources.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

// Enough for the EDID base block, which holds the name descriptor.
constexpr std::uint32_t kEdidLongs = 128 / 4;
// The resource database is small; Xft.dpi sits near its start.
constexpr std::uint32_t kResourceLongs = 1u << 16;

float rotation_degrees(std::uint16_t rotation) {
    switch (rotation & 0x0F) {
        case XCB_RANDR_ROTATION_ROTATE_90:
            return 90.0f;
        case XCB_RANDR_ROTATION_ROTATE_180:
            return 180.0f;
        case XCB_RANDR_ROTATION_ROTATE_270:
            return 270.0f;
        default:
            return 0.0f;
    }
}

float refresh_rate(const xcb_randr_get_screen_resources_current_reply_t& resources,
                   xcb_randr_mode_t mode_id) {
    const std::span modes(
        xcb_randr_get_screen_resources_current_modes(&resources),
        static_cast<std::size_t>(xcb_randr_get_screen_resources_current_modes_length(&resources)));
    for (const auto& mode : modes) {
        if (mode.id != mode_id) {
            continue;
        }
        // Xvfb's modes have no timings at all.
        const double dots_per_frame =
            static_cast<double>(mode.htotal) * static_cast<double>(mode.vtotal);
        if (dots_per_frame == 0.0) {
            return 0.0f;
        }
        return static_cast<float>(static_cast<double>(mode.dot_clock) / dots_per_frame);
    }
    return 0.0f;
}

struct CrtcQuery {
    std::optional<xcb_randr_get_crtc_info_cookie_t> crtc;
    std::optional<xcb_randr_get_output_property_cookie_t> edid;
};

class X11MonitorEnumeration final : public MonitorEnumeration {
  public:
    X11MonitorEnumeration(XcbConnection connection, DiagnosticSink diagnostics)
        : connection_(std::move(connection)), diagnostics_(std::move(diagnostics)) {}

    tl::expected<std::vector<MonitorDescription>, PlatformError> monitors() override {
        auto* c = connection_.get();
        const auto resources_cookie = xcb_randr_get_screen_resources_current(c, connection_.root());
        const auto database_cookie =
            xcb_get_property(c, 0, connection_.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING,
                             0, kResourceLongs);
        const auto edid = edid_atom();

        auto randr_monitors = query_monitors(connection_, diagnostics_);
        const XcbPtr<xcb_randr_get_screen_resources_current_reply_t> resources{
            xcb_randr_get_screen_resources_current_reply(c, resources_cookie, nullptr)};
        const XcbPtr<xcb_get_property_reply_t> database{
            xcb_get_property_reply(c, database_cookie, nullptr)};
        if (!randr_monitors) {
            return tl::make_unexpected(randr_monitors.error());
        }
        if (!resources) {
            return tl::make_unexpected(PlatformError{"RandR screen resources cannot be read"});
        }
        const float scale =
            database ? scale_from_resources(std::string_view(
                           static_cast<const char*>(xcb_get_property_value(database.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(database.get()))))
                     : 1.0f;

        const auto outputs_of = first_outputs(*randr_monitors);
        const auto outputs = query_outputs(connection_, outputs_of, resources->config_timestamp);

        std::vector<CrtcQuery> queries(randr_monitors->size());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            if (!outputs[i]) {
                continue;
            }
            if (outputs[i]->crtc != XCB_NONE) {
                queries[i].crtc =
                    xcb_randr_get_crtc_info(c, outputs[i]->crtc, resources->config_timestamp);
            }
            if (edid != XCB_ATOM_NONE) {
                queries[i].edid = xcb_randr_get_output_property(c, outputs_of[i], edid,
                                                                XCB_ATOM_ANY, 0, kEdidLongs, 0, 0);
            }
        }

        std::vector<MonitorDescription> result;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const auto& monitor = (*randr_monitors)[i];
            MonitorDescription description;
            description.id = monitor.id();
            description.device_name = monitor.name;
            description.x = monitor.x;
            description.y = monitor.y;
            description.width = monitor.width;
            description.height = monitor.height;
            description.scale_factor = scale;
            description.is_primary = monitor.primary;

            std::optional<std::string> edid_name;
            if (queries[i].edid) {
                const XcbPtr<xcb_randr_get_output_property_reply_t> property{
                    xcb_randr_get_output_property_reply(c, *queries[i].edid, nullptr)};
                if (property && property->format == 8) {
                    edid_name = edid_monitor_name(
                        std::span(xcb_randr_get_output_property_data(property.get()),
                                  static_cast<std::size_t>(
                                      xcb_randr_get_output_property_data_length(property.get()))));
                }
            }
            if (queries[i].crtc) {
                const XcbPtr<xcb_randr_get_crtc_info_reply_t> crtc{
                    xcb_randr_get_crtc_info_reply(c, *queries[i].crtc, nullptr)};
                if (!crtc || crtc->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
                    report(
                        fmt::format("monitor {} left out: its CRTC cannot be read", monitor.name));
                    continue;
                }
                description.rotation = rotation_degrees(crtc->rotation);
                description.refresh_rate = refresh_rate(*resources, crtc->mode);
            } else if (monitor.first_output != XCB_NONE && !outputs[i]) {
                report(fmt::format("monitor {} left out: its output cannot be read", monitor.name));
                continue;
            }
            description.friendly_name = edid_name
                                            ? std::move(*edid_name)
                                            : fmt::format("Unknown Display {}", description.id);
            result.push_back(std::move(description));
        }
        if (connection_.broken()) {
            return tl::make_unexpected(PlatformError{"the X server connection is broken"});
        }

        // Xvfb flags no monitor as primary; the desktop still has exactly one.
        const bool any_primary =
            std::any_of(result.begin(), result.end(), [](const auto& m) { return m.is_primary; });
        if (!any_primary && !result.empty()) {
            result.front().is_primary = true;
        }
        return result;
    }

  private:
    void report(std::string_view message) const {
        if (diagnostics_) {
            diagnostics_(message);
        }
    }

    xcb_atom_t edid_atom() {
        if (!edid_atom_) {
            auto* c = connection_.get();
            constexpr std::string_view kName = "EDID";
            const XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(kName.size()), kName.data()),
                nullptr)};
            // Only an existing atom is kept: the server creates "EDID" when
            // the first monitor with one appears, which a long-lived
            // enumeration must still see.
            if (!reply || reply->atom == XCB_ATOM_NONE) {
                return XCB_ATOM_NONE;
            }
            edid_atom_ = reply->atom;
        }
        return *edid_atom_;
    }

    XcbConnection connection_;
    DiagnosticSink diagnostics_;
    std::optional<xcb_atom_t> edid_atom_;
};

}  // namespace

tl::expected<std::unique_ptr<MonitorEnumeration>, PlatformError> open_monitor_enumeration(
    DiagnosticSink diagnostics) {
    auto connection = XcbConnection::open();
    if (!connection) {
        return tl::make_unexpected(connection.error());
    }
    return std::make_unique<X11MonitorEnumeration>(std::move(*connection), std::move(diagnostics));
}

}  // namespace platform::x11
