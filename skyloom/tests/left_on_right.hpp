#pragma once

// LEFT shown as a screen in a borderless window covering RIGHT, in the test's
// own process on the engine's GLFW back end and the fixture's X server: the
// screen view with what it needs, a camera at (0, 0, 5) facing the screen,
// which then spans about 178-1742 by 100-980 of the window.

#include <chrono>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "capture/video_renderer.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "ipc_messages/server_message.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"

namespace skyloom {

struct LeftOnRight {
    common_skf::RenderingWindow left;
    engine::Entity window;
    engine::Entity camera;
    engine::Entity screen;
};

/// The engine's default plugins on a manual clock, unpaced, and the screen
/// view with its resources and events; a test adds its own plugins after.
inline void add_screen_view(engine::App& app) {
    app.set_manual_clock(std::chrono::milliseconds(10));
    engine::DefaultPlugins defaults;
    defaults.window.primary_window.reset();
    defaults.window.exit_condition = engine::ExitCondition::DontExit;
    defaults.render.frame_limiter = false;
    app.add_plugin(defaults);
    app.insert_resource(AppState{})
        .insert_resource(common_skf::CliArgs{})
        .add_event<AppEvents>()
        .add_event<ipc_messages::ServerMessage>();
    app.add_plugin(OneShotPlugin{}).add_plugin(ScreenViewPlugin{});
}

/// Opens the window on RIGHT with its camera (the workspace's, as the
/// monitor track makes it) and asks the screen view to show LEFT.
inline void show_left_on_right(engine::App& app, LeftOnRight& scene) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    std::optional<common_skf::RenderingWindow> left;
    for (const auto& m : common_skf::get_rendering_windows()) {
        if (m.name == "LEFT") {
            left = m;
        }
    }
    ASSERT_TRUE(left.has_value());
    scene.left = *left;
    app.update();
    std::optional<engine::Entity> right;
    for (auto [e, m] : engine::Query<engine::Entity, const engine::Monitor&>(app.world())) {
        if (m.name == "RIGHT") {
            right = e;
        }
    }
    ASSERT_TRUE(right.has_value());
    engine::Window settings;
    settings.mode = engine::WindowMode::borderless_fullscreen(*right);
    settings.resizable = false;
    scene.window = app.world().spawn(settings, engine::PrimaryWindow{});
    scene.camera = app.world().spawn(
        engine::Camera{.target = scene.window},
        engine::Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0}),
        engine::PerspectiveProjection{}, InputControllableEntity{});
    app.resource<AppState>().camera = scene.camera;

    app.send(ipc_messages::ServerMessage{ipc_messages::server_message::Activate{*left}});
    app.update();
    const auto screen = engine::Query<engine::Entity, const VideoRenderer&>(app.world()).single();
    ASSERT_TRUE(screen.has_value()) << "LEFT was not made a screen";
    scene.screen = std::get<0>(*screen);
}

}  // namespace skyloom
