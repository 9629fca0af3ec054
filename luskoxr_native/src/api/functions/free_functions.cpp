#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/ar_device.hpp"
#include "api/function_rows.hpp"
#include "api/mouse_event_handler_config.hpp"
#include "api/record_target.hpp"
#include "api/udp_config.hpp"
#include "api/value_codecs.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/display_finder.hpp"
#include "common_skf/display_manager.hpp"
#include "common_skf/fps.hpp"
#include "common_skf/rendering_window.hpp"
#include "common_skf/resolution.hpp"
#include "common_skf/window_handle.hpp"

// How a row is built: its signature, `Result(Arguments...)`, is the user
// interface's contract and stays as it is, like its id, name and call mode.
// A row whose body is `not_built_yet` answers "<name> is not built yet";
// the free-functions issue replaces `not_built_yet` with a callable of the
// signature (see api/function_rows.hpp), e.g.
//
//     [](common_skf::Fps fps) { return common_skf::fps_to_int(fps); }
//
// for fps_to_int, also where the routine exists already.

namespace luskoxr_native {

std::vector<CallFunction> free_functions() {
    using common_skf::CliArgs;
    using common_skf::DisplayFinder;
    using common_skf::DisplayPositions;
    using common_skf::Fps;
    using common_skf::RenderingWindow;
    using common_skf::RenderingWindowProperties;
    using common_skf::Resolution;
    using common_skf::WindowHandle;
    using std::int32_t;
    using std::optional;
    using std::string;
    using std::uint32_t;
    using std::vector;
    return {
        free_function<ArDevice()>(31, "ar_device_default", not_built_yet),
        free_function<ArDevice()>(32, "ar_device_virtual_device", not_built_yet),
        free_function<string()>(33, "base_storage_directory", not_built_yet),
        free_function<CliArgs()>(34, "cli_args_default", not_built_yet),
        free_function<optional<string>(CliArgs)>(35, "cli_args_stringify", not_built_yet),
        free_function<optional<RenderingWindow>(WindowHandle)>(
            36, "common_monitor_handler_get_rendering_window_from_handle", not_built_yet),
        free_function<optional<RenderingWindow>(int32_t, int32_t)>(
            37, "common_monitor_handler_get_rendering_window_from_position", not_built_yet),
        free_function<vector<RenderingWindow>()>(
            38, "common_monitor_handler_get_rendering_windows", not_built_yet),
        free_function<Fps()>(39, "fps_default", not_built_yet),
        free_function<optional<Fps>(string)>(40, "fps_from_string", not_built_yet),
        free_function<uint32_t(Fps)>(41, "fps_to_int", not_built_yet),
        free_function<string(Fps)>(42, "fps_to_string_value", not_built_yet),
        free_function<optional<string>()>(43, "get_log_path", not_built_yet),
        free_function<vector<RecordTarget>()>(44, "get_record_target", not_built_yet),
        free_function<bool()>(45, "has_accessibility_permission", not_built_yet),
        free_function<void()>(46, "init_app", not_built_yet),
        free_function<optional<MouseEventHandlerConfig>(string)>(
            47, "mouse_event_handler_config_from_json", not_built_yet),
        free_function<optional<string>(MouseEventHandlerConfig)>(
            48, "mouse_event_handler_config_to_json", not_built_yet),
        sync_function<optional<RenderingWindow>(string)>(
            49, "rendering_window_decode_from_json",
            [](const string& json) { return common_skf::rendering_window_decode_from_json(json); }),
        sync_function<string(RenderingWindow)>(
            50, "rendering_window_encode_to_json", [](const RenderingWindow& window) {
                return common_skf::rendering_window_encode_to_json(window);
            }),
        free_function<bool(RenderingWindow, int32_t, int32_t)>(51, "rendering_window_is_matches",
                                                               not_built_yet),
        free_function<RenderingWindowProperties()>(52, "rendering_window_properties_default",
                                                   not_built_yet),
        free_function<DisplayFinder(RenderingWindow)>(53, "rendering_window_to_display_finder",
                                                      not_built_yet),
        free_function<bool()>(54, "request_accessibility_permission", not_built_yet),
        free_function<Resolution()>(55, "resolution_default", not_built_yet),
        free_function<optional<Resolution>(string)>(56, "resolution_from_string", not_built_yet),
        free_function<string(Resolution)>(57, "resolution_to_string_value", not_built_yet),
        free_function<Fallible<void>(string, optional<string>, string)>(58, "run_as_admin",
                                                                        not_built_yet),
        free_function<bool(DisplayPositions)>(59, "set_display_positions", not_built_yet),
        free_function<string(string)>(60, "stored_file_path", not_built_yet),
        free_function<UdpConfig()>(61, "udp_config_default", not_built_yet),
        free_function<optional<UdpConfig>(string)>(62, "udp_config_from_json", not_built_yet),
        free_function<optional<string>(UdpConfig)>(63, "udp_config_to_json", not_built_yet),
    };
}

}  // namespace luskoxr_native
