#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "common_skf/cli_args.hpp"
#include "common_skf/display_setups.hpp"
#include "common_skf/rendering_window.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/entity.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/input.hpp"
#include "engine/window/monitor.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {

/// The monitor the render window goes borderless full screen on, until the
/// delayed switch takes it.
struct DesiredMonitor {
    std::optional<engine::Entity> monitor;
};

/// True while the renderer has no pipeline waiting to compile.
struct PipelinesReady {
    bool ready = false;
};

/// Marks the full-window "Loading..." node shown until the pipelines are ready.
struct LoadingScreen {};

/// The monitor a render window was opened for (on the window entity).
struct MonitorRef {
    engine::Entity monitor;
    bool operator==(const MonitorRef&) const = default;
};

/// Opens the render window and camera on the chosen monitor, picks the first
/// screens, makes the window borderless a few frames later and drops the
/// loading overlay once the renderer is ready. A close request ends the
/// program; the window goes with its monitor and comes back with it.
struct MonitorTrack {
    void build(engine::App& app) const;
};

namespace monitor_track {

/// What `update` keeps between frames.
struct TrackState {
    /// A window is open on a tracked monitor.
    bool window_spawned = false;
    /// The first window was opened: the camera, the overlay and the first
    /// screens exist, and a window opened again after a re-plug reuses them.
    bool started = false;
    /// Initial monitors still to activate, one per frame.
    std::deque<common_skf::RenderingWindow> pending;
};

/// Activates one pending monitor, opens the window on the first qualifying
/// new monitor and closes the windows of removed ones.
void update(engine::Commands& commands, const common_skf::CliArgs& cli, UiState& ui,
            AppState& app_state, DesiredMonitor& desired,
            const common_skf::DisplaySetupStore& setups,
            engine::EventWriter<ipc_messages::ServerMessage> server_messages,
            engine::EventWriter<AppEvents> app_events,
            engine::EventReader<engine::MonitorAdded>& added,
            engine::EventReader<engine::MonitorRemoved>& removed,
            engine::Query<const engine::Monitor&> monitors,
            engine::Query<engine::Entity, const MonitorRef&> windows,
            engine::Query<engine::Camera&> cameras, engine::WindowBackends* backends,
            engine::Local<TrackState>& state);

/// Pointing hand when a mouse button was released, the move cursor while one
/// was just pressed.
void update_cursor_icon(const engine::ButtonInput<engine::MouseButton>& buttons,
                        engine::Query<engine::CursorIcon&, engine::With<engine::Window>> icons);

/// One success exit per close request.
void handle_window_close(engine::EventReader<engine::WindowCloseRequested>& requests,
                         engine::EventWriter<engine::AppExit> exits);

/// In the extract step: ready when the last render left no pipeline waiting.
void update_pipelines_ready(const engine::PipelineCache& cache, PipelinesReady& ready);

/// The borderless switch's count of frames, per window: a window opened
/// again after its monitor came back is switched again.
struct FullScreenDelay {
    std::uint32_t frames = 0;
    bool done = false;
    std::optional<engine::Entity> window;
};

/// Borderless full screen on the desired monitor on the fifth frame in
/// which the one primary window exists.
void set_full_screen_on_windows_after_delay(
    DesiredMonitor& desired,
    engine::Query<engine::Entity, engine::Window&, engine::With<engine::PrimaryWindow>> primary,
    engine::Local<FullScreenDelay>& delay);

/// Despawns the loading overlay on the fifth frame with ready pipelines.
void remove_windows_loading_state(
    engine::Commands& commands, const PipelinesReady& ready,
    engine::Query<engine::Entity, engine::With<LoadingScreen>> overlays,
    engine::Local<std::uint8_t>& ready_frames);

}  // namespace monitor_track

}  // namespace skyloom
