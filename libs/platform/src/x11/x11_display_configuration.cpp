// Implements: display positioning on RandR CRTCs, staged in memory and set
// under one server grab (with the screen resized to the new layout). Lacks: a
// stored configuration; X keeps none, so staged positions that are not
// applied are simply dropped.
#include "platform/x11/display_configuration.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "x11/randr_monitors.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

struct Corner {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Placement {
    xcb_randr_crtc_t crtc = XCB_NONE;
    XcbPtr<xcb_randr_get_crtc_info_reply_t> info;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

tl::unexpected<PlatformError> failure(std::string message) {
    return tl::make_unexpected(PlatformError{std::move(message)});
}

bool fits_int16(std::int64_t value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

class ServerGrab {
  public:
    explicit ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
    ~ServerGrab() {
        xcb_ungrab_server(c_);
        xcb_flush(c_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    xcb_connection_t* c_;
};

class X11DisplayConfiguration final : public DisplayConfiguration {
  public:
    X11DisplayConfiguration(XcbConnection connection, DiagnosticSink diagnostics)
        : connection_(std::move(connection)), diagnostics_(std::move(diagnostics)) {}

    std::vector<DisplayDevice> devices() override {
        auto monitors = query_monitors(connection_, diagnostics_);
        auto resources = query_resources(connection_);
        if (!monitors || !resources) {
            return {};
        }
        const auto outputs =
            query_outputs(connection_, first_outputs(*monitors), (*resources)->config_timestamp);
        std::vector<DisplayDevice> result;
        for (std::size_t i = 0; i < monitors->size(); ++i) {
            DisplayDevice device;
            device.name = (*monitors)[i].name;
            if (outputs[i]) {
                device.device_string = outputs[i]->name;
                device.attached = outputs[i]->crtc != XCB_NONE;
            }
            result.push_back(std::move(device));
        }
        return result;
    }

    tl::expected<DisplayMode, PlatformError> current_mode(std::string_view device_name) override {
        auto crtc = find_crtc(device_name);
        if (!crtc) {
            return tl::make_unexpected(crtc.error());
        }
        auto* c = connection_.get();
        const XcbPtr<xcb_randr_get_crtc_info_reply_t> info{xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtc->crtc, crtc->config_timestamp), nullptr)};
        if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS || info->mode == XCB_NONE) {
            return failure(fmt::format("the CRTC of {} cannot be read", device_name));
        }
        return DisplayMode{info->x, info->y, info->width, info->height};
    }

    DisplayChangeResult stage_position(std::string_view device_name, std::int32_t x,
                                       std::int32_t y) override {
        auto crtc = find_crtc(device_name);
        if (!crtc) {
            report(fmt::format("position of {} not staged: {}", device_name, crtc.error().message));
            return DisplayChangeResult::Failed;
        }
        // RandR positions are 16-bit.
        if (!fits_int16(x) || !fits_int16(y)) {
            report(fmt::format("position ({}, {}) of {} is outside the X screen's range", x, y,
                               device_name));
            return DisplayChangeResult::Failed;
        }
        staged_.insert_or_assign(crtc->crtc, Corner{x, y});
        return DisplayChangeResult::Successful;
    }

    DisplayChangeResult apply() override {
        const auto staged = std::exchange(staged_, {});
        if (auto applied = apply_staged(staged); !applied) {
            report(fmt::format("display positions not applied: {}", applied.error().message));
            return DisplayChangeResult::Failed;
        }
        return DisplayChangeResult::Successful;
    }

    void discard_staged() override { staged_.clear(); }

  private:
    void report(std::string_view message) const {
        if (diagnostics_) {
            diagnostics_(message);
        }
    }

    struct CrtcTarget {
        xcb_randr_crtc_t crtc = XCB_NONE;
        xcb_timestamp_t config_timestamp = 0;
    };

    tl::expected<CrtcTarget, PlatformError> find_crtc(std::string_view device_name) {
        auto monitors = query_monitors(connection_, diagnostics_);
        if (!monitors) {
            return tl::make_unexpected(monitors.error());
        }
        const auto monitor = std::find_if(monitors->begin(), monitors->end(),
                                          [&](const auto& m) { return m.name == device_name; });
        if (monitor == monitors->end()) {
            return failure(fmt::format("no monitor named {}", device_name));
        }
        auto resources = query_resources(connection_);
        if (!resources) {
            return tl::make_unexpected(resources.error());
        }
        const xcb_randr_output_t output[] = {monitor->first_output};
        const auto outputs = query_outputs(connection_, output, (*resources)->config_timestamp);
        if (!outputs[0] || outputs[0]->crtc == XCB_NONE) {
            return failure(fmt::format("{} drives no CRTC", device_name));
        }
        return CrtcTarget{outputs[0]->crtc, (*resources)->config_timestamp};
    }

    tl::expected<void, PlatformError> apply_staged(
        const std::map<xcb_randr_crtc_t, Corner>& staged) {
        auto* c = connection_.get();
        if (staged.empty()) {
            // Nothing to move; only make sure the server is still there.
            const XcbPtr<xcb_get_input_focus_reply_t> focus{
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
            if (!focus) {
                return failure("the X server connection is broken");
            }
            return {};
        }

        auto resources = query_resources(connection_);
        if (!resources) {
            return tl::make_unexpected(resources.error());
        }
        const auto config_timestamp = (*resources)->config_timestamp;
        const std::span crtcs(
            xcb_randr_get_screen_resources_current_crtcs(resources->get()),
            static_cast<std::size_t>(
                xcb_randr_get_screen_resources_current_crtcs_length(resources->get())));
        std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
        for (const auto crtc : crtcs) {
            cookies.push_back(xcb_randr_get_crtc_info(c, crtc, config_timestamp));
        }
        const auto range_cookie = xcb_randr_get_screen_size_range(c, connection_.root());
        const auto geometry_cookie = xcb_get_geometry(c, connection_.root());

        std::vector<Placement> placements;
        std::size_t staged_found = 0;
        for (std::size_t i = 0; i < crtcs.size(); ++i) {
            XcbPtr<xcb_randr_get_crtc_info_reply_t> info{
                xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr)};
            if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
                return failure("a CRTC cannot be read");
            }
            if (info->mode == XCB_NONE) {
                continue;  // disabled: takes no room on the screen
            }
            Placement placement{crtcs[i], nullptr, info->x, info->y};
            if (const auto it = staged.find(crtcs[i]); it != staged.end()) {
                placement.x = it->second.x;
                placement.y = it->second.y;
                ++staged_found;
            }
            placement.info = std::move(info);
            placements.push_back(std::move(placement));
        }
        const XcbPtr<xcb_randr_get_screen_size_range_reply_t> range{
            xcb_randr_get_screen_size_range_reply(c, range_cookie, nullptr)};
        const XcbPtr<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c, geometry_cookie, nullptr)};
        if (staged_found != staged.size()) {
            return failure("a staged CRTC is gone or disabled");
        }
        if (!range || !geometry) {
            return failure("the screen size cannot be read");
        }

        std::int64_t min_x = std::numeric_limits<std::int64_t>::max();
        std::int64_t min_y = std::numeric_limits<std::int64_t>::max();
        for (const auto& p : placements) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
        }
        const std::int64_t shift_x = min_x < 0 ? -min_x : 0;
        const std::int64_t shift_y = min_y < 0 ? -min_y : 0;
        std::int64_t width = range->min_width;
        std::int64_t height = range->min_height;
        std::int64_t old_width = range->min_width;
        std::int64_t old_height = range->min_height;
        for (auto& p : placements) {
            old_width = std::max(old_width, p.info->x + std::int64_t{p.info->width});
            old_height = std::max(old_height, p.info->y + std::int64_t{p.info->height});
            p.x += shift_x;
            p.y += shift_y;
            if (!fits_int16(p.x) || !fits_int16(p.y)) {
                return failure("the layout does not fit the X screen's range");
            }
            width = std::max(width, p.x + p.info->width);
            height = std::max(height, p.y + p.info->height);
        }
        if (width > range->max_width || height > range->max_height) {
            return failure(fmt::format("the layout needs {}x{} pixels, the screen allows {}x{}",
                                       width, height, range->max_width, range->max_height));
        }

        const auto current_width = std::int64_t{geometry->width};
        const auto current_height = std::int64_t{geometry->height};
        // The screen follows the layout only when the layout's extent changes:
        // it may be larger than its CRTCs (room for monitors without an
        // output), and a move that keeps the extent keeps that room.
        if (width == old_width && height == old_height) {
            width = current_width;
            height = current_height;
        }
        ServerGrab grab(c);
        // Grow first so that every CRTC fits both before and after its move.
        const auto grown_width = std::max(width, current_width);
        const auto grown_height = std::max(height, current_height);
        if (grown_width != current_width || grown_height != current_height) {
            if (auto sized = set_screen_size(grown_width, grown_height); !sized) {
                return sized;
            }
        }
        for (const auto& p : placements) {
            if (p.x == p.info->x && p.y == p.info->y) {
                continue;
            }
            const XcbPtr<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
                c,
                xcb_randr_set_crtc_config(
                    c, p.crtc, XCB_CURRENT_TIME, config_timestamp, static_cast<std::int16_t>(p.x),
                    static_cast<std::int16_t>(p.y), p.info->mode, p.info->rotation,
                    static_cast<std::uint32_t>(
                        xcb_randr_get_crtc_info_outputs_length(p.info.get())),
                    xcb_randr_get_crtc_info_outputs(p.info.get())),
                nullptr)};
            if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
                return failure(fmt::format("CRTC {} refused its new position", p.crtc));
            }
        }
        if (width != grown_width || height != grown_height) {
            return set_screen_size(width, height);
        }
        return {};
    }

    tl::expected<void, PlatformError> set_screen_size(std::int64_t width, std::int64_t height) {
        // Keep the screen's dots per inch; 96 when it reports no physical size.
        const auto mm = [](std::int64_t px, std::uint32_t mm_now, std::uint16_t px_now) {
            return static_cast<std::uint32_t>(mm_now != 0 && px_now != 0 ? px * mm_now / px_now
                                                                         : (px * 254 + 480) / 960);
        };
        auto* c = connection_.get();
        const XcbPtr<xcb_generic_error_t> error{xcb_request_check(
            c, xcb_randr_set_screen_size_checked(
                   c, connection_.root(), static_cast<std::uint16_t>(width),
                   static_cast<std::uint16_t>(height),
                   mm(width, connection_.width_mm(), connection_.width_px()),
                   mm(height, connection_.height_mm(), connection_.height_px())))};
        if (error) {
            return failure(fmt::format("the screen refused the size {}x{}", width, height));
        }
        return {};
    }

    XcbConnection connection_;
    DiagnosticSink diagnostics_;
    std::map<xcb_randr_crtc_t, Corner> staged_;
};

}  // namespace

tl::expected<std::unique_ptr<DisplayConfiguration>, PlatformError> open_display_configuration(
    DiagnosticSink diagnostics) {
    auto connection = XcbConnection::open();
    if (!connection) {
        return tl::make_unexpected(connection.error());
    }
    return std::make_unique<X11DisplayConfiguration>(std::move(*connection),
                                                     std::move(diagnostics));
}

}  // namespace platform::x11
