// Implements: display positioning on RandR CRTCs, staged in memory and set
// under one server grab, all or nothing (the layout planned by crtc_layout). Lacks: a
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

#include "x11/crtc_layout.hpp"
#include "x11/randr_monitors.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

tl::unexpected<PlatformError> failure(std::string message) {
    return tl::make_unexpected(PlatformError{std::move(message)});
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
        if (!fits_randr_position(x) || !fits_randr_position(y)) {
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
        auto found = read_layout();
        if (!found) {
            return tl::make_unexpected(found.error());
        }
        auto plan =
            plan_crtc_layout(found->crtcs, staged, found->kept, found->screen, found->limits);
        if (!plan) {
            return tl::make_unexpected(plan.error());
        }
        ServerGrab grab(c);
        ServerTarget target(connection_, found->config_timestamp, found->infos);
        return carry_out(*plan, target);
    }

    // The layout as the server has it now.
    struct FoundLayout {
        xcb_timestamp_t config_timestamp = 0;
        std::vector<CrtcNow> crtcs;
        std::map<xcb_randr_crtc_t, XcbPtr<xcb_randr_get_crtc_info_reply_t>> infos;
        std::vector<ScreenArea> kept;
        ScreenSize screen;
        ScreenLimits limits;
    };

    tl::expected<FoundLayout, PlatformError> read_layout() {
        auto* c = connection_.get();
        auto resources = query_resources(connection_);
        if (!resources) {
            return tl::make_unexpected(resources.error());
        }
        auto monitors = query_monitors(connection_, diagnostics_);
        if (!monitors) {
            return tl::make_unexpected(monitors.error());
        }
        FoundLayout found;
        found.config_timestamp = (*resources)->config_timestamp;
        const std::span crtcs(
            xcb_randr_get_screen_resources_current_crtcs(resources->get()),
            static_cast<std::size_t>(
                xcb_randr_get_screen_resources_current_crtcs_length(resources->get())));
        std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
        for (const auto crtc : crtcs) {
            cookies.push_back(xcb_randr_get_crtc_info(c, crtc, found.config_timestamp));
        }
        const auto range_cookie = xcb_randr_get_screen_size_range(c, connection_.root());
        const auto geometry_cookie = xcb_get_geometry(c, connection_.root());
        bool unreadable = false;
        for (std::size_t i = 0; i < crtcs.size(); ++i) {
            XcbPtr<xcb_randr_get_crtc_info_reply_t> info{
                xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr)};
            if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
                unreadable = true;
                continue;
            }
            if (info->mode == XCB_NONE) {
                continue;  // disabled: takes no room on the screen
            }
            found.crtcs.push_back({crtcs[i], info->x, info->y, info->width, info->height});
            found.infos.emplace(crtcs[i], std::move(info));
        }
        const XcbPtr<xcb_randr_get_screen_size_range_reply_t> range{
            xcb_randr_get_screen_size_range_reply(c, range_cookie, nullptr)};
        const XcbPtr<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c, geometry_cookie, nullptr)};
        if (unreadable) {
            return failure("a CRTC cannot be read");
        }
        if (!range || !geometry) {
            return failure("the screen size cannot be read");
        }
        for (const auto& m : *monitors) {
            if (m.first_output == XCB_NONE) {
                found.kept.push_back({m.x, m.y, m.width, m.height});
            }
        }
        found.screen = {geometry->width, geometry->height};
        found.limits = {{range->min_width, range->min_height},
                        {range->max_width, range->max_height}};
        return found;
    }

    // Sets CRTC positions and the screen size, each checked by its reply.
    class ServerTarget final : public CrtcLayoutTarget {
      public:
        ServerTarget(
            XcbConnection& connection, xcb_timestamp_t config_timestamp,
            const std::map<xcb_randr_crtc_t, XcbPtr<xcb_randr_get_crtc_info_reply_t>>& infos)
            : connection_(connection), config_timestamp_(config_timestamp), infos_(infos) {}

        bool set_crtc_position(std::uint32_t crtc, Corner corner) override {
            const auto& info = infos_.at(crtc);
            auto* c = connection_.get();
            const XcbPtr<xcb_randr_set_crtc_config_reply_t> set{xcb_randr_set_crtc_config_reply(
                c,
                xcb_randr_set_crtc_config(
                    c, crtc, XCB_CURRENT_TIME, config_timestamp_,
                    static_cast<std::int16_t>(corner.x), static_cast<std::int16_t>(corner.y),
                    info->mode, info->rotation,
                    static_cast<std::uint32_t>(xcb_randr_get_crtc_info_outputs_length(info.get())),
                    xcb_randr_get_crtc_info_outputs(info.get())),
                nullptr)};
            return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        }

        bool set_screen_size(ScreenSize size) override {
            // Keep the screen's dots per inch; 96 when it reports no physical size.
            const auto mm = [](std::int64_t px, std::uint32_t mm_now, std::uint16_t px_now) {
                return static_cast<std::uint32_t>(
                    mm_now != 0 && px_now != 0 ? px * mm_now / px_now : (px * 254 + 480) / 960);
            };
            auto* c = connection_.get();
            const XcbPtr<xcb_generic_error_t> error{xcb_request_check(
                c, xcb_randr_set_screen_size_checked(
                       c, connection_.root(), static_cast<std::uint16_t>(size.width),
                       static_cast<std::uint16_t>(size.height),
                       mm(size.width, connection_.width_mm(), connection_.width_px()),
                       mm(size.height, connection_.height_mm(), connection_.height_px())))};
            return !error;
        }

      private:
        XcbConnection& connection_;
        xcb_timestamp_t config_timestamp_;
        const std::map<xcb_randr_crtc_t, XcbPtr<xcb_randr_get_crtc_info_reply_t>>& infos_;
    };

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
