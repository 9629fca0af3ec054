/*
 * Keeps the render window tied to a monitor: opens it when a suitable monitor is added, closes it
 * when that monitor goes, and starts the first screens once. In each run, update sends one queued
 * activation, then looks at added monitors, then at removed ones, with TrackState carrying the
 * progress between runs. DesiredMonitor passes the chosen monitor on to
 * set_full_screen_on_windows_after_delay, which uses it up. PipelinesReady likewise carries the
 * renderer's state to remove_windows_loading_state, which takes the loading overlay away. The
 * cursor icon and the exit on a close request are handled on their own.
 */
#include "plugins/monitor_track.hpp"

#include <string_view>
#include <utility>

#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/window_handle.hpp"
#include "data/input_controllable_entity.hpp"
#include "engine/render/ui.hpp"
#include "engine/transform.hpp"
#include "platform/monitor_enumeration.hpp"
#include "plugins/gui_wants_no_input.hpp"

namespace skyloom {

namespace monitor_track {
namespace {

constexpr std::string_view kLogTarget = "skyloom::plugins::monitor_track";
constexpr std::uint32_t kBorderlessAfterFrames = 5;
constexpr std::uint8_t kOverlayAfterReadyFrames = 5;

using ipc_messages::ServerMessage;
using ipc_messages::server_message::Activate;
using ipc_messages::server_message::ActivateFixedDisplaySetup;

/// Desktop-monitor lookups on the window plugin's own listing when there is
/// one (the frame loop's thread owns it), else over a connection of their own.
class DesktopMonitors {
  public:
    // Borrows the listing without owning it. The object is built anew in each run of update and
    // must not be kept beyond it.
    explicit DesktopMonitors(engine::WindowBackends* backends)
        : listing_(backends != nullptr ? backends->monitors.get() : nullptr) {}

    bool matches(const common_skf::RenderingWindow& window, glm::ivec2 point) const {
        return listing_ != nullptr
                   ? common_skf::rendering_window_is_matches(*listing_, window, point.x, point.y)
                   : common_skf::rendering_window_is_matches(window, point.x, point.y);
    }

    std::optional<common_skf::RenderingWindow> at(const common_skf::WindowHandle& handle) const {
        return listing_ != nullptr ? common_skf::get_rendering_window_from_handle(*listing_, handle)
                                   : common_skf::get_rendering_window_from_handle(handle);
    }

  private:
    platform::MonitorEnumeration* listing_;
};

// Restates the engine's monitor record in the form that DesktopMonitors::at looks up; x becomes
// the width and y the height.
common_skf::WindowHandle window_handle(const engine::Monitor& monitor) {
    return common_skf::WindowHandle{
        .name = monitor.name,
        .physical_height = monitor.physical_size.y,
        .physical_width = monitor.physical_size.x,
        .physical_position = {monitor.physical_position.x, monitor.physical_position.y},
        .refresh_rate_millihertz = monitor.refresh_rate_millihertz,
        .scale_factor = monitor.scale_factor,
    };
}

/// The render window's settings: the title alone when no monitor was chosen,
/// else windowed, centred on it, fixed in size and above other windows.
engine::Window window_settings(std::optional<engine::Entity> chosen_monitor) {
    engine::Window window;
    window.title = "LuskoXR";
    if (chosen_monitor) {
        window.position = engine::WindowPosition::centered(*chosen_monitor);
        window.resizable = false;
        window.level = engine::WindowLevel::AlwaysOnTop;
    }
    return window;
}

// Places the camera 5 units out on +Z, looking at the origin, and records it in app_state, where
// aim_camera finds it for later windows. InputControllableEntity is what lets
// run_input_controller's query match the camera.
void spawn_camera(engine::Commands& commands, engine::Entity window, AppState& app_state) {
    app_state.camera = commands.spawn(engine::Camera{.target = window},
                                      engine::Transform::from_xyz(0.0F, 0.0F, 5.0F)
                                          .looking_at({0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}),
                                      engine::PerspectiveProjection{}, InputControllableEntity{},
                                      engine::IsDefaultUiCamera{});
}

void spawn_loading_overlay(engine::Commands& commands) {
    engine::Node full_window;
    full_window.width = engine::Val::percent(100.0F);
    full_window.height = engine::Val::percent(100.0F);
    full_window.justify_content = engine::JustifyContent::Center;
    full_window.align_items = engine::AlignItems::Center;
    // Only the outer node carries LoadingScreen, the component by which
    // remove_windows_loading_state finds the overlay.
    const engine::Entity overlay = commands.spawn(full_window, LoadingScreen{});
    const engine::Entity text = commands.spawn(engine::Node{}, engine::Text{"Loading..."});
    commands.add_child(overlay, text);
}

/// What one run of update works with.
struct Frame {
    engine::Commands& commands;
    const common_skf::CliArgs& cli;
    UiState& ui;
    AppState& app_state;
    DesiredMonitor& desired;
    const common_skf::DisplaySetupStore& setups;
    engine::EventWriter<ServerMessage>& server_messages;
    engine::EventWriter<AppEvents>& app_events;
    engine::Query<engine::Camera&>& cameras;
    DesktopMonitors desktop;
    // Outlives the run, unlike the frame: window_spawned tells whether a render window is open,
    // started whether one was ever opened, and pending holds the monitors still to be activated.
    TrackState& state;
};

/// Lays out the saved setup the command line names; false when the start
/// goes on with the first monitors.
bool activate_saved_setup(Frame& frame) {
    const auto& name = frame.cli.skyloom_display_setup;
    if (!name) {
        return false;
    }
    common_skf::println("Skyloom Display Setup: {}", *name);
    const auto& saved = frame.setups.value().setups;
    const auto found = saved.find(*name);
    if (found == saved.end()) {
        common_skf::log_error(kLogTarget, "Skyloom Display Setup not found: {}", *name);
        return false;
    }
    // Each saved transform needs a monitor, while spare monitors are accepted: 3 transforms with 2
    // monitors are refused, 2 transforms with 3 monitors pass and all 3 are sent.
    if (frame.cli.initial_rendering_monitors.size() < found->second.size()) {
        common_skf::log_error(kLogTarget, "Monitor count is less than transforms count");
        return false;
    }
    frame.app_events.send(AppEvents{.setup_name = *name,
                                    .transforms = found->second,
                                    .monitors = frame.cli.initial_rendering_monitors});
    // Set only once the checks have passed, so a refused setup leaves the layout name as it was.
    frame.ui.layout_name = *name;
    common_skf::println("Activated Skyloom Display Setup: {}", *name);
    return true;
}

/// The fixed grid, else the enabled initial monitors one per frame, else the
/// window's own monitor at once.
void activate_first_monitors(Frame& frame, const engine::Monitor& monitor) {
    const auto& initial = frame.cli.initial_rendering_monitors;
    if (const auto& grid = frame.cli.fixed_row_column) {
        common_skf::println("Fixed Row Column: ({}, {})", grid->first, grid->second);
        // The grid gets the whole initial list, disabled monitors included; the enabled filter
        // belongs to the next branch.
        frame.server_messages.send(ActivateFixedDisplaySetup{*grid, initial});
    } else if (!initial.empty()) {
        // Only queues them: update sends one per run and has already done so for this run, so
        // three enabled monitors are activated over the next three runs. A list with nothing but
        // disabled entries still takes this branch and activates none.
        for (const auto& window : initial) {
            if (window.properties.enabled) {
                frame.state.pending.push_back(window);
            }
        }
    } else if (auto own = frame.desktop.at(window_handle(monitor))) {
        frame.server_messages.send(Activate{std::move(*own)});
    }
}

/// The camera of the first window follows a window opened again; it is
/// spawned afresh only when it is gone.
void aim_camera(Frame& frame, engine::Entity window) {
    if (frame.app_state.camera) {
        if (engine::Camera* camera = frame.cameras.get(*frame.app_state.camera)) {
            camera->target = window;
            return;
        }
    }
    spawn_camera(frame.commands, window, frame.app_state);
}

/// Opens the render window on the monitor. The overlay and the first screens
/// come with the first window only: after a re-plug the screens still exist.
/// Returns false when the run ends here.
bool open_render_window(Frame& frame, engine::Entity monitor_entity, const engine::Monitor& monitor,
                        std::optional<engine::Entity> chosen) {
    // Blocks a second window until close_windows_of_removed_monitors clears it again.
    frame.state.window_spawned = true;
    const engine::Entity window =
        frame.commands.spawn(window_settings(chosen), MonitorRef{monitor_entity},
                             engine::PrimaryWindow{}, engine::CursorIcon::Pointer);
    // Must come before the early return below: a window opened again needs the camera aimed at it
    // just as the first one does.
    aim_camera(frame, window);
    // Sets the flag and tests its old value in one step. It is never cleared, so a re-plugged
    // monitor gets a window but no second overlay or activation.
    if (std::exchange(frame.state.started, true)) {
        return true;
    }
    spawn_loading_overlay(frame.commands);
    if (activate_saved_setup(frame)) {
        // The saved setup has already been sent with its monitors, so the first monitors must not
        // be activated as well.
        return false;
    }
    activate_first_monitors(frame, monitor);
    return true;
}

/// Looks at the monitors added since the last run, in order; false when the
/// run ends here (the monitors after the one that ended it are not looked at).
bool track_new_monitors(Frame& frame, engine::EventReader<engine::MonitorAdded>& added,
                        engine::Query<const engine::Monitor&>& monitors) {
    while (const engine::MonitorAdded* event = added.next()) {
        const engine::Monitor* monitor = monitors.get(event->monitor);
        // The event may name a monitor that the query no longer finds; it is skipped and the next
        // one looked at.
        if (monitor == nullptr) {
            continue;
        }
        common_skf::println("Monitor: {}", monitor->name.value_or("<no name>"));
        std::optional<engine::Entity> chosen;
        if (frame.cli.monitor) {
            // With a monitor named on the command line, others are passed over, so no window opens
            // until the matching one appears. The match is made by the monitor's physical
            // position.
            if (!frame.desktop.matches(*frame.cli.monitor, monitor->physical_position)) {
                continue;
            }
            common_skf::println("Found Selected Monitor");
            chosen = event->monitor;
            // Keeps a wish that is still waiting. It is set before the window check below, so a
            // match counts even while a window is already open.
            if (!frame.desired.monitor) {
                frame.desired.monitor = event->monitor;
            }
        }
        // One window at a time. With monitors A and B added together, none named and no saved
        // setup, A opens the window and B ends the run here. The clear drops B's event and those
        // after it, so they are not looked at in a later run.
        if (frame.state.window_spawned ||
            !open_render_window(frame, event->monitor, *monitor, chosen)) {
            added.clear();
            return false;
        }
    }
    return true;
}

void close_windows_of_removed_monitors(Frame& frame,
                                       engine::EventReader<engine::MonitorRemoved>& removed,
                                       engine::Query<engine::Entity, const MonitorRef&>& windows) {
    for (const engine::MonitorRemoved& event : removed.read()) {
        for (auto [window, ref] : windows) {
            if (ref.monitor != event.monitor) {
                continue;
            }
            common_skf::println("Removing Window");
            frame.commands.despawn(window);
            // Lets the next suitable monitor open a window again. started stays set, so that one
            // is treated as a re-plug.
            frame.state.window_spawned = false;
        }
        // A monitor that comes back is a new entity, desired again when it matches.
        if (frame.desired.monitor == event.monitor) {
            frame.desired.monitor.reset();
        }
    }
}

}  // namespace

void update(engine::Commands& commands, const common_skf::CliArgs& cli, UiState& ui,
            AppState& app_state, DesiredMonitor& desired,
            const common_skf::DisplaySetupStore& setups,
            engine::EventWriter<ServerMessage> server_messages,
            engine::EventWriter<AppEvents> app_events,
            engine::EventReader<engine::MonitorAdded>& added,
            engine::EventReader<engine::MonitorRemoved>& removed,
            engine::Query<const engine::Monitor&> monitors,
            engine::Query<engine::Entity, const MonitorRef&> windows,
            engine::Query<engine::Camera&> cameras, engine::WindowBackends* backends,
            engine::Local<TrackState>& state) {
    // Filled by position, so the order must follow the members of Frame.
    Frame frame{commands,
                cli,
                ui,
                app_state,
                desired,
                setups,
                server_messages,
                app_events,
                cameras,
                DesktopMonitors(backends),
                state.get()};
    // Comes before the new monitors are looked at, so that entries queued in this run wait for the
    // next one and no run sends more than one.
    if (!state->pending.empty()) {
        server_messages.send(Activate{std::move(state->pending.front())});
        state->pending.pop_front();
    }
    // A run that ended early also leaves the removed monitors alone.
    if (!track_new_monitors(frame, added, monitors)) {
        return;
    }
    close_windows_of_removed_monitors(frame, removed, windows);
}

void update_cursor_icon(const engine::ButtonInput<engine::MouseButton>& buttons,
                        engine::Query<engine::CursorIcon&, engine::With<engine::Window>> icons) {
    constexpr auto kLeft = engine::MouseButton::left();
    constexpr auto kRight = engine::MouseButton::right();
    constexpr auto kMiddle = engine::MouseButton::middle();
    std::optional<engine::CursorIcon> icon;
    // A release wins over a press in the same frame, and the release of any one button brings the
    // pointer back even if another is still down. Without either, the icons stay as they are.
    if (buttons.any_just_released({kLeft, kRight, kMiddle})) {
        icon = engine::CursorIcon::Pointer;
    } else if (buttons.any_just_pressed({kLeft, kRight, kMiddle})) {
        icon = engine::CursorIcon::Move;
    }
    if (!icon) {
        return;
    }
    for (engine::CursorIcon& current : icons) {
        current = *icon;
    }
}

void handle_window_close(engine::EventReader<engine::WindowCloseRequested>& requests,
                         engine::EventWriter<engine::AppExit> exits) {
    for (const auto& request : requests.read()) {
        (void)request;
        // The request's window is not looked at: closing any window ends the application.
        exits.send(engine::AppExit::success());
    }
}

void update_pipelines_ready(const engine::PipelineCache& cache, PipelinesReady& ready) {
    // Follows the cache in both directions: pipelines that start waiting later make it false
    // again. Zero also counts as ready when nothing has been queued yet.
    ready.ready = cache.waiting_count() == 0;
}

void set_full_screen_on_windows_after_delay(
    DesiredMonitor& desired,
    engine::Query<engine::Entity, engine::Window&, engine::With<engine::PrimaryWindow>> primary,
    engine::Local<FullScreenDelay>& delay) {
    auto window = primary.single();
    if (!window) {
        return;
    }
    auto& [entity, settings] = *window;
    // A different primary window starts a count of its own, so a window opened after a re-plug can
    // go full screen as well.
    if (delay->window != entity) {
        *delay = FullScreenDelay{.window = entity};
    }
    // Frames count only while a monitor is desired. track_new_monitors asks for one only when the
    // command line names it, so otherwise the window keeps its mode.
    if (delay->done || !desired.monitor) {
        return;
    }
    // The first four counted frames return here and the fifth makes the switch.
    if (++delay->frames < kBorderlessAfterFrames) {
        return;
    }
    // Takes the wish out as it is used, which leaves room for track_new_monitors to set a new one;
    // done keeps this window from being switched twice.
    const engine::Entity monitor = *std::exchange(desired.monitor, std::nullopt);
    common_skf::println("Setting borderless");
    settings.mode = engine::WindowMode::borderless_fullscreen(monitor);
    delay->done = true;
}

void remove_windows_loading_state(
    engine::Commands& commands, const PipelinesReady& ready,
    engine::Query<engine::Entity, engine::With<LoadingScreen>> overlays,
    engine::Local<std::uint8_t>& ready_frames) {
    // The counter goes up in ready frames only, and a frame that is not ready pauses it without a
    // reset. The fifth ready frame removes the overlay, the next one brings the count to 6, and
    // from then on this test returns first, so the 8-bit counter cannot wrap.
    if (*ready_frames > kOverlayAfterReadyFrames || !ready.ready) {
        return;
    }
    if (++*ready_frames != kOverlayAfterReadyFrames) {
        return;
    }
    common_skf::println("Pipelines is ready");
    for (const engine::Entity overlay : overlays) {
        commands.despawn(overlay);
    }
}

}  // namespace monitor_track

void MonitorTrack::build(engine::App& app) const {
    using namespace monitor_track;
    // Both resources are shared between systems: update fills DesiredMonitor for the full-screen
    // step, and update_pipelines_ready fills PipelinesReady for the overlay.
    app.init_resource<DesiredMonitor>().init_resource<PipelinesReady>();
    app.add_systems(engine::Update, update);
    // Registered apart from the others because only the cursor depends on the GUI; monitors are
    // tracked and close requests answered even while the GUI has the input.
    app.add_systems(engine::Update, update_cursor_icon, engine::run_if(gui_wants_no_input));
    app.add_systems(engine::Update, handle_window_close);
    // The condition is needed because the system takes the PipelineCache by reference and so
    // cannot run without one.
    app.add_systems(engine::Extract, update_pipelines_ready,
                    engine::run_if(engine::resource_exists<engine::PipelineCache>));
    app.add_systems(engine::Update, set_full_screen_on_windows_after_delay,
                    remove_windows_loading_state);
}

}  // namespace skyloom
