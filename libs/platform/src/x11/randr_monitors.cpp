/*
 * Reads monitors, outputs and screen resources from the X server through RandR. query_monitors and
 * query_outputs send their per-item requests first and collect the replies afterwards in the same
 * order, which avoids a round trip for each item. first_outputs turns the monitor list into the
 * input of query_outputs, and both keep one entry per element, so results match monitors by index.
 * Ids come from randr_monitor_id in the full query and in find_monitor_geometry alike, so an id
 * from one can be looked up with the other.
 */
#include "x11/randr_monitors.hpp"

#include <string_view>

#include <fmt/format.h>

#include "x11/x_text.hpp"

namespace platform::x11 {

// Output 0x42 gives 0x42; without an output, name atom 300 (0x12C) gives 0x8000012C.
std::uint32_t randr_monitor_id(xcb_randr_output_t first_output, xcb_atom_t name_atom) {
    constexpr std::uint32_t kNoOutputBit = 1u << 31;
    return first_output != XCB_NONE ? first_output : (name_atom | kNoOutputBit);
}

std::uint32_t RandrMonitor::id() const { return randr_monitor_id(first_output, name_atom); }

std::optional<RandrGeometry> find_monitor_geometry(const xcb_randr_get_monitors_reply_t& reply,
                                                   std::uint32_t id) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(&reply); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        // A monitor without outputs has no first element to read, so the count is tested first.
        const xcb_randr_output_t first =
            info->nOutput > 0 ? xcb_randr_monitor_info_outputs(info)[0] : XCB_NONE;
        if (randr_monitor_id(first, info->name) == id) {
            return RandrGeometry{info->x, info->y, info->width, info->height};
        }
    }
    return std::nullopt;
}

tl::expected<std::vector<RandrMonitor>, PlatformError> query_monitors(
    const XcbConnection& connection, const DiagnosticSink& diagnostics) {
    auto* c = connection.get();
    // The 1 asks for active monitors only. With a null error pointer the error's details are
    // dropped, and a failure shows only as a null reply.
    const XcbPtr<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr)};
    if (!reply) {
        return tl::make_unexpected(PlatformError{"RandR get-monitors failed"});
    }

    std::vector<RandrMonitor> monitors;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        RandrMonitor monitor;
        monitor.name_atom = info->name;
        monitor.primary = info->primary != 0;
        monitor.x = info->x;
        monitor.y = info->y;
        monitor.width = info->width;
        monitor.height = info->height;
        if (info->nOutput > 0) {
            monitor.first_output = xcb_randr_monitor_info_outputs(info)[0];
        }
        monitors.push_back(monitor);
        // Pushed together with the monitor, so names[i] is the request for monitors[i]. The reply
        // is awaited only in the next loop.
        names.push_back(xcb_get_atom_name(c, info->name));
    }

    std::vector<RandrMonitor> named;
    named.reserve(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const XcbPtr<xcb_get_atom_name_reply_t> name{xcb_get_atom_name_reply(c, names[i], nullptr)};
        // One unreadable name costs only that monitor, not the whole query. From here on,
        // positions in named may differ from those in monitors.
        if (!name) {
            if (diagnostics) {
                diagnostics(
                    fmt::format("monitor with name atom {} left out: its name cannot be read",
                                monitors[i].name_atom));
            }
            continue;
        }
        // The name in the reply is not NUL-terminated, so its length must be passed along.
        monitors[i].name = text_from_x_bytes(
            std::string_view(xcb_get_atom_name_name(name.get()),
                             static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get()))));
        named.push_back(std::move(monitors[i]));
    }
    return named;
}

std::vector<xcb_randr_output_t> first_outputs(const std::vector<RandrMonitor>& monitors) {
    std::vector<xcb_randr_output_t> outputs;
    outputs.reserve(monitors.size());
    for (const auto& monitor : monitors) {
        // XCB_NONE is passed on rather than skipped, since dropping it would shift the later
        // entries against their monitors.
        outputs.push_back(monitor.first_output);
    }
    return outputs;
}

tl::expected<XcbPtr<xcb_randr_get_screen_resources_current_reply_t>, PlatformError> query_resources(
    const XcbConnection& connection) {
    auto* c = connection.get();
    XcbPtr<xcb_randr_get_screen_resources_current_reply_t> reply{
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, connection.root()), nullptr)};
    if (!reply) {
        return tl::make_unexpected(PlatformError{"RandR screen resources cannot be read"});
    }
    return reply;
}

// The timestamp should be the config timestamp of the resources the outputs were taken from; the
// server compares it with its current configuration.
std::vector<std::optional<RandrOutput>> query_outputs(const XcbConnection& connection,
                                                      std::span<const xcb_randr_output_t> outputs,
                                                      xcb_timestamp_t config_timestamp) {
    auto* c = connection.get();
    std::vector<std::optional<xcb_randr_get_output_info_cookie_t>> cookies;
    cookies.reserve(outputs.size());
    for (const auto output : outputs) {
        // No request is sent for XCB_NONE, but its empty cookie holds the place.
        cookies.push_back(output == XCB_NONE ? std::nullopt
                                             : std::optional(xcb_randr_get_output_info(
                                                   c, output, config_timestamp)));
    }
    std::vector<std::optional<RandrOutput>> result;
    result.reserve(outputs.size());
    for (const auto& cookie : cookies) {
        if (!cookie) {
            result.emplace_back();
            continue;
        }
        const XcbPtr<xcb_randr_get_output_info_reply_t> info{
            xcb_randr_get_output_info_reply(c, *cookie, nullptr)};
        // A reply can arrive and still report failure in its status, for instance for an outdated
        // timestamp; its name and CRTC are then not used.
        if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            result.emplace_back();
            continue;
        }
        const auto* name =
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        // The CRTC is XCB_NONE for an output that is not currently driven, so a filled entry does
        // not imply an enabled output.
        result.push_back(RandrOutput{
            text_from_x_bytes(std::string_view(
                name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())))),
            info->crtc});
    }
    return result;
}

}  // namespace platform::x11
