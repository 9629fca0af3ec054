/*
 * Three layout actions that run only on request: the plugin registers each one as a system, and a
 * caller later queues it by kind. One hands the screens' arrangement in the scene to the desktop
 * as display positions, one moves the single camera back from the screens' mean position, and one
 * sends the shown monitors as a grid request in a server message. They keep no state between runs
 * and read the screens from the world when they run, so a new or moved screen counts only once its
 * commands have been applied.
 */
#include "plugins/one_shot_plugin.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "capture/desktop.hpp"
#include "capture/display_sync.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/transform.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {

namespace {

using common_skf::float_display;
using common_skf::println;

// Moves the camera back from the screens' centre along +z.
constexpr float kZoomDistance = 8.0f;

using Screens = engine::Query<const engine::Transform&, const VideoRendererInfo&>;

void print_positions_now(const Desktop& desktop) {
    for (const auto& m : desktop.rendering_windows()) {
        println("Display position: {} -> {}, {}", m.id, m.x, m.y);
    }
}

void sync_display_positions(Screens screens, const Desktop& desktop) {
    common_skf::print_line("Syncing display positions");
    const auto monitors = desktop.rendering_windows();
    std::vector<ScreenPosition> positions;
    for (const auto& [transform, info] : screens) {
        const std::uint32_t id = info.monitor.id;
        if (std::none_of(monitors.begin(), monitors.end(),
                         [id](const auto& m) { return m.id == id; })) {
            println("Failed to find display for entity: {}", id);
            continue;
        }
        positions.push_back({id, transform.translation.x, transform.translation.y});
    }
    // An arrangement needs at least two screens to relate to each other. Screens skipped above
    // don't count, so three screens of which two have lost their display also end here.
    if (positions.size() < 2) {
        common_skf::print_line("Not enoughSkyloom positions to sync");
        return;
    }
    println("Skyloom positions: {}", common_skf::debug_form(positions));
    const auto rows = group_screen_rows(positions);
    println("Grouped into {} rows: {}", rows.size(), common_skf::debug_form(rows));

    // Matching and planning both use the list read at the start, so the plan can't meet a display
    // that the loop above did not check against.
    const auto plan = plan_display_positions(rows, monitors);
    for (const auto& move : plan.moves) {
        println("Syncing display {} from Skyloom ({}, {}) to display position ({}, {})",
                move.screen.id, float_display(move.screen.x), float_display(move.screen.y),
                move.x, move.y);
    }
    if (plan.positions.empty()) {
        common_skf::print_line("No display positions to sync");
        return;
    }
    println("Setting display positions: {}", common_skf::debug_form(plan.positions));
    const bool set = desktop.set_display_positions(plan.positions);
    println("Display positions set result: {}", set ? "true" : "false");
    // Asks the desktop again instead of printing the plan, and does so after a failed set too, so
    // the output shows the positions it reports.
    print_positions_now(desktop);
}

// The Without filter keeps the camera's own transform out of the mean and the written transform
// apart from the ones being read.
void zoom_out_camera(
    engine::Query<engine::Transform&, engine::With<engine::Camera>> cameras,
    engine::Query<const engine::Transform&, engine::With<VideoRendererInfo>,
                  engine::Without<engine::Camera>>
        screens) {
    common_skf::print_line("Zooming out camera");
    // The begin() below is dereferenced unchecked and relies on there being exactly one camera
    // here.
    if (cameras.count() != 1) {
        return;
    }
    glm::vec3 sum(0.0f);
    std::size_t n = 0;
    for (const engine::Transform& screen : screens) {
        sum += screen.translation;
        ++n;
    }
    // With no screen there is nothing to see and no mean to move to.
    if (n == 0) {
        return;
    }
    engine::Transform& camera = *cameras.begin();
    const glm::vec3 mean = sum / static_cast<float>(n);
    // Only the translation changes; the camera keeps its rotation. Screens at x -2 and 4 with y
    // and z 0 put it at (1, 0, 8).
    camera.translation = {mean.x, mean.y, mean.z + kZoomDistance};
}

void reset_displays(engine::Query<const VideoRendererInfo&> screens,
                    const common_skf::CliArgs& args,
                    engine::EventWriter<ipc_messages::ServerMessage> messages) {
    common_skf::print_line("Resetting displays");
    std::vector<common_skf::RenderingWindow> monitors;
    for (const VideoRendererInfo& info : screens) {
        monitors.push_back(info.monitor);
    }
    // The count has to be taken here, because the list is moved into the message below.
    const auto [rows, columns] = reset_grid_size(monitors.size(), args.fixed_row_column);
    println("Resetting displays with {} rows and {} columns", rows, columns);
    messages.send(ipc_messages::server_message::ActivateFixedDisplaySetup{{rows, columns},
                                                                           std::move(monitors)});
}

}  // namespace

void OneShotSystems::run_one_shot_system(engine::Commands& commands, OneShotKind kind) const {
    // at() throws for a kind that isn't registered, so a new OneShotKind also needs its entry in
    // OneShotPlugin::build.
    commands.run_system(systems.at(kind));
}

void OneShotPlugin::build(engine::App& app) const {
    OneShotSystems one_shots;
    one_shots.systems.emplace(OneShotKind::SyncDisplayPositions,
                              app.register_system(sync_display_positions));
    one_shots.systems.emplace(OneShotKind::ZoomOutCamera, app.register_system(zoom_out_camera));
    one_shots.systems.emplace(OneShotKind::ResetDisplays, app.register_system(reset_displays));
    app.insert_resource(std::move(one_shots));
    // A test puts its own desktop in before the plugin.
    if (app.get_resource<Desktop>() == nullptr) {
        app.insert_resource(real_desktop());
    }
}

}  // namespace skyloom
