#pragma once

// The workspace's frame loop with three screens whose desktop changes every
// frame: the screen view showing LEFT three times side by side, as a saved
// setup places them (three capture threads), into a window covering RIGHT,
// seen from in front of the middle screen; a DesktopPainter changes LEFT.
// For the benchmarks that measure the frame loop while its screens change.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "capture/desktop.hpp"
#include "capture/screen_layout.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/window.hpp"
#include "fixture_monitor.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"

namespace bench {

// The three screens stand this far apart, seen from this far in front of the
// middle one.
constexpr float kScreenSpacing = 6.2f;
constexpr float kViewDistance = 12.0f;

/// Adds the screen view (with the records it reads, the fixture's monitors
/// kept where they are: the layout actions would move them) to an App that
/// has the default plugins and the ServerMessage events.
inline void add_screen_view(engine::App& app) {
    app.insert_resource(skyloom::AppState{})
        .insert_resource(common_skf::CliArgs{})
        .insert_resource(skyloom::Desktop{[] { return common_skf::get_rendering_windows(); },
                                          [](const common_skf::DisplayPositions&) { return true; },
                                          [] { return nullptr; }})
        .add_event<skyloom::AppEvents>();
    app.add_plugin(skyloom::OneShotPlugin{}).add_plugin(skyloom::ScreenViewPlugin{});
}

/// A borderless window covering the fixture's RIGHT (the rest of `settings`
/// as given) and the camera that draws into it; nullopt without RIGHT. The
/// App has run a frame, so the window plugin has listed the monitors.
inline std::optional<engine::Entity> camera_on_right(engine::App& app,
                                                     engine::Window settings = {}) {
    const std::optional<engine::Entity> right = fixture_monitor(app.world(), "RIGHT");
    if (!right) {
        return std::nullopt;
    }
    settings.mode = engine::WindowMode::borderless_fullscreen(*right);
    const engine::Entity window = app.world().spawn(settings, engine::PrimaryWindow{});
    return app.world().spawn(engine::Camera{.target = window}, engine::Transform{},
                             engine::PerspectiveProjection{});
}

/// Three screens of LEFT side by side, as a saved setup places them, and the
/// camera in front of the middle one with all three in view, whatever the
/// zoom-out chose; their renderers once made (after the next frame), none
/// when LEFT is missing.
inline std::vector<skyloom::VideoRenderer> show_left_three_times(engine::App& app,
                                                                 engine::Entity camera) {
    std::optional<common_skf::RenderingWindow> left;
    for (const auto& m : common_skf::get_rendering_windows()) {
        if (m.name == "LEFT") {
            left = m;
        }
    }
    if (!left) {
        return {};
    }
    skyloom::AppEvents setup{"bench", {}, {*left, *left, *left}};
    for (int i = 0; i < 3; ++i) {
        common_skf::Transform place;
        place.translation = {kScreenSpacing * static_cast<float>(i), 0.0f, 0.0f};
        const glm::quat& r = skyloom::kScreenBaseRotation;
        place.rotation = {r.x, r.y, r.z, r.w};
        setup.transforms.push_back(place);
    }
    app.send(std::move(setup));
    app.update();
    std::vector<skyloom::VideoRenderer> renderers;
    for (const auto& renderer : engine::Query<const skyloom::VideoRenderer&>(app.world())) {
        renderers.push_back(renderer);
    }
    *app.world().get<engine::Transform>(camera) =
        engine::Transform::from_xyz(kScreenSpacing, 0, kViewDistance)
            .looking_at({kScreenSpacing, 0, 0}, {0, 1, 0});
    return renderers;
}

/// Frames the capture threads have handed over, all screens together.
inline std::uint64_t frames_put(const std::vector<skyloom::VideoRenderer>& renderers) {
    std::uint64_t total = 0;
    for (const auto& r : renderers) {
        total += r.frame_slot->frames_put();
    }
    return total;
}

}  // namespace bench
