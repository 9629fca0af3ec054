/*
 * Builds the calls that need no service object: defaults and text forms of records, storage and
 * log paths, monitor look-ups, start-up and elevated runs. Two rows, the JSON forms of a rendering
 * window, run and encode their reply on the caller's thread. The others decode their arguments
 * there and then run as pool jobs with no object lock, so their bodies may overlap. An empty
 * optional or a false result is still a success reply; run_as_admin has the one Fallible result
 * here, so its errors become an error reply.
 */
#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec/value_codecs.hpp"
#include "api/functions/accessibility_permission.hpp"
#include "api/functions/function_rows.hpp"
#include "api/functions/init_app.hpp"
#include "api/functions/run_as_admin.hpp"
#include "api/records/ar_device.hpp"
#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/record_target.hpp"
#include "api/records/udp_config.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/display_finder.hpp"
#include "common_skf/display_manager.hpp"
#include "common_skf/fps.hpp"
#include "common_skf/log_setup.hpp"
#include "common_skf/rendering_window.hpp"
#include "common_skf/resolution.hpp"
#include "common_skf/settings_store.hpp"
#include "common_skf/window_handle.hpp"

// A row's signature, `Result(Arguments...)`, is the user interface's
// contract (see api/functions/function_rows.hpp). The bodies are the common library's
// routines; the folder look-ups throw common_skf::FatalError where there is
// no folder or the path is not UTF-8, which the call answers with a failure
// reply. The monitor routines open a connection of their own per call, so
// pool threads never share one.

namespace luskoxr_native {

// The row for get_log_path passes "lusko_xr", the same name init_app gives the logger. Change the
// two together, or the path asked for is that of another log name.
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
    // The vector copies its elements out of this initializer list, so a row and the body stored in
    // it must be copyable. Worked through for fps_to_int: the signature uint32_t(Fps) makes the
    // row read one Fps from the buffer, the body turns it into a number, and the success reply
    // carries that number.
    return {
        free_function<ArDevice()>(31, "ar_device_default", [] { return ar_device_default(); }),
        free_function<ArDevice()>(32, "ar_device_virtual_device",
                                  [] { return ar_device_virtual_device(); }),
        free_function<string()>(33, "base_storage_directory",
                                [] { return common_skf::base_storage_directory(); }),
        free_function<CliArgs()>(34, "cli_args_default",
                                 [] { return common_skf::cli_args_default(); }),
        free_function<optional<string>(CliArgs)>(
            35, "cli_args_stringify",
            [](const CliArgs& args) { return common_skf::cli_args_stringify(args); }),
        free_function<optional<RenderingWindow>(WindowHandle)>(
            36, "common_monitor_handler_get_rendering_window_from_handle",
            [](const WindowHandle& handle) {
                // The handle binds to the argument kept in the job, which lives until the body
                // returns. With no window to give, the user interface gets a success reply holding
                // an empty optional.
                return common_skf::get_rendering_window_from_handle(handle);
            }),
        free_function<optional<RenderingWindow>(int32_t, int32_t)>(
            37, "common_monitor_handler_get_rendering_window_from_position",
            [](int32_t x, int32_t y) {
                // The coordinates are signed, so a position left of or above the origin, such as x
                // = -100, reaches the look-up as it was sent.
                return common_skf::get_rendering_window_from_position(x, y);
            }),
        free_function<vector<RenderingWindow>()>(
            38, "common_monitor_handler_get_rendering_windows",
            [] { return common_skf::get_rendering_windows(); }),
        free_function<Fps()>(39, "fps_default", [] { return common_skf::fps_default(); }),
        free_function<optional<Fps>(string)>(
            40, "fps_from_string",
            [](const string& text) { return common_skf::fps_from_string(text); }),
        free_function<uint32_t(Fps)>(41, "fps_to_int",
                                     [](Fps fps) { return common_skf::fps_to_int(fps); }),
        free_function<string(Fps)>(42, "fps_to_string_value",
                                   [](Fps fps) { return common_skf::fps_to_string_value(fps); }),
        free_function<optional<string>()>(43, "get_log_path",
                                          [] { return common_skf::get_log_path("lusko_xr"); }),
        free_function<vector<RecordTarget>()>(44, "get_record_target",
                                              [] { return get_record_target(); }),
        free_function<bool()>(45, "has_accessibility_permission",
                              [] { return has_accessibility_permission(); }),
        free_function<void()>(46, "init_app", [] { init_app(); }),
        free_function<optional<MouseEventHandlerConfig>(string)>(
            47, "mouse_event_handler_config_from_json",
            [](const string& json) { return mouse_event_handler_config_from_json(json); }),
        free_function<optional<string>(MouseEventHandlerConfig)>(
            48, "mouse_event_handler_config_to_json",
            [](const MouseEventHandlerConfig& config) {
                // The result is optional, so a config that gives no text is answered with an empty
                // value and not with an error reply.
                return mouse_event_handler_config_to_json(config);
            }),
        // The text is read in place: the row runs while the argument buffer lives.
        sync_function<optional<RenderingWindow>(std::string_view)>(
            49, "rendering_window_decode_from_json",
            [](std::string_view json) { return common_skf::rendering_window_decode_from_json(json); }),
        sync_function<string(RenderingWindow)>(
            50, "rendering_window_encode_to_json",
            [](const RenderingWindow& window) {
                // The text is written into the reply before the synchronous entry returns, so the
                // caller waits for the whole conversion. Keep slow work out of this row.
                return common_skf::rendering_window_encode_to_json(window);
            }),
        free_function<bool(RenderingWindow, int32_t, int32_t)>(
            51, "rendering_window_is_matches",
            [](const RenderingWindow& window, int32_t x, int32_t y) {
                // Arguments are read in signature order: the window, then x, then y. Both numbers
                // have the same type, so swapping them here would still compile and would test the
                // wrong point.
                return common_skf::rendering_window_is_matches(window, x, y);
            }),
        free_function<RenderingWindowProperties()>(
            52, "rendering_window_properties_default",
            [] { return common_skf::rendering_window_properties_default(); }),
        free_function<DisplayFinder(RenderingWindow)>(
            53, "rendering_window_to_display_finder",
            [](const RenderingWindow& window) {
                // The finder is sent as a plain value, so DisplayFinder must have a wire form;
                // without one the row does not compile.
                return common_skf::rendering_window_to_display_finder(window);
            }),
        free_function<bool()>(54, "request_accessibility_permission",
                              [] { return request_accessibility_permission(); }),
        free_function<Resolution()>(55, "resolution_default",
                                    [] { return common_skf::resolution_default(); }),
        free_function<optional<Resolution>(string)>(
            56, "resolution_from_string",
            [](const string& text) { return common_skf::resolution_from_string(text); }),
        free_function<string(Resolution)>(57, "resolution_to_string_value",
                                          [](Resolution resolution) {
                                              // The result is a plain string with no empty case,
                                              // whereas resolution_from_string returns an optional
                                              // because a text may name no resolution.
                                              return common_skf::resolution_to_string_value(
                                                  resolution);
                                          }),
        free_function<Fallible<void>(string, optional<string>, string)>(
            58, "run_as_admin",
            [](string file, optional<string> parameters, string directory) {
                // The texts are taken by value and moved on, since the job owns its decoded
                // arguments and has no further use for them. Parameters stay optional all the way,
                // which keeps "none given" apart from an empty text.
                return run_as_admin(elevated_launcher(), std::move(file), std::move(parameters),
                                    std::move(directory));
            }),
        free_function<bool(DisplayPositions)>(59, "set_display_positions",
                                              [](const DisplayPositions& positions) {
                                                  // A false result travels inside a success reply, so
                                                  // the user interface has to look at the value itself
                                                  // to learn that the positions were not set.
                                                  return common_skf::set_display_positions(
                                                      positions);
                                              }),
        free_function<string(string)>(
            60, "stored_file_path",
            [](const string& name) { return common_skf::stored_file_path(name); }),
        free_function<UdpConfig()>(61, "udp_config_default", [] { return udp_config_default(); }),
        free_function<optional<UdpConfig>(string)>(
            62, "udp_config_from_json",
            [](const string& json) { return udp_config_from_json(json); }),
        free_function<optional<string>(UdpConfig)>(
            63, "udp_config_to_json",
            [](const UdpConfig& config) { return udp_config_to_json(config); }),
    };
}

}  // namespace luskoxr_native
