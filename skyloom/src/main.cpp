// The workspace program: one engine application, set up from the JSON
// command line and the persisted settings, then the frame loop.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common_skf/display_setups.hpp"
#include "common_skf/fatal_error.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/controller_ui_plugin.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/cli.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/picking/mesh_picking.hpp"
#include "engine/render/default_plugins.hpp"
#include "platform/large_allocations.hpp"
#include "plugins/glasses_plugin.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "plugins/monitor_track.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/popup_plugin.hpp"
#include "plugins/recenter_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"
#include "plugins/ui_connector_plugin.hpp"
#include "settings/app_settings.hpp"

namespace {

// Screens' images and capture frames are monitor-sized (a 1280x720 monitor's
// is 3.5 MiB): blocks from this size go back to the system when a screen
// goes, however often monitors are shown again.
constexpr std::size_t kLargeAllocation = std::size_t{1} << 20;

[[noreturn]] void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Detached threads (shell link, input hook, captures, glasses bridge) may
    // still run: end without running destructors under them.
    std::_Exit(code);
}

void run(common_skf::CliArgs cli) {
    engine::App app;

    // The monitor tracking opens the only window; the workspace ends only by
    // an exit event, never by a window closing.
    engine::DefaultPlugins defaults;
    defaults.window.primary_window.reset();
    defaults.window.exit_condition = engine::ExitCondition::DontExit;

    // The stores are loaded here, before any plugin, so the settings files
    // exist before the first frame.
    app.insert_resource(skyloom::AppState{})
        .insert_resource(skyloom::UiState{})
        .insert_resource(
            common_skf::load_persistent(skyloom::kAppSettingsStore, skyloom::AppSettings{}))
        .insert_resource(common_skf::load_display_setups())
        .insert_resource(std::move(cli))
        .add_event<skyloom::AppEvents>();

    app.add_plugin(defaults)
        .add_plugin(skyloom::MonitorTrack{})
        .add_plugin(skyloom::UiConnectorPlugin{})
        .add_plugin(skyloom::OneShotPlugin{})
        .add_plugin(engine::MeshPickingPlugin{})
        .add_plugin(skyloom::ScreenViewPlugin{})
        .add_plugin(skyloom::InputControllerPlugin{})
        .add_plugin(skyloom::GlassesPlugin{})
        .add_plugin(skyloom::ControllerUiPlugin{})
        .add_plugin(skyloom::RecenterPlugin{})
        .add_plugin(skyloom::PopupPlugin{})
        .add_plugin(skyloom::HotkeyPlugin{});

    // Whatever the exit event said, a finished frame loop is a clean end.
    (void)app.run();
}

}  // namespace

int main(int argc, char** argv) {
    platform::map_large_allocations_apart(kLargeAllocation);
    // No log output exists yet (the default plugins install it): this record
    // reaches nothing.
    common_skf::log_info("skyloom", "Starting Skyloom");
    auto cli = skyloom::read_cli_args(std::vector<std::string>(argv, argv + argc))
                   .value_or(common_skf::cli_args_default());
    try {
        run(std::move(cli));
    } catch (const common_skf::FatalError& error) {
        common_skf::eprintln("{}", error.what());
        exit_now(EXIT_FAILURE);
    }
    exit_now(EXIT_SUCCESS);
}
