// A monitor captured and drawn as a screen, end to end, on an X server of its
// own from tools/xvfb-monitors (LEFT 1920x1080+0+0, RIGHT 1920x1080+1920+0):
// the root's left half carries a pattern and its right half a plain colour
// unlike it; the workspace window covers RIGHT and shows LEFT's screen, which
// must show the pattern inside its projected rectangle and the clear colour
// outside it.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "common_skf/common_monitor_handler.hpp"
#include "data/screen_layout.hpp"
#include "data/video_renderer.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "engine/render/gl_render_backend.hpp"
#include "platform/x11/pointer_control.hpp"
#include "platform/x11/screen_capture.hpp"

namespace skyloom {
namespace {

using Rgb = std::array<int, 3>;

constexpr Rgb kTopLeft{200, 0, 0};
constexpr Rgb kTopRight{0, 100, 0};
constexpr Rgb kBottomLeft{0, 0, 100};
constexpr Rgb kBottomRight{128, 128, 128};
constexpr Rgb kRightHalf{250, 250, 0};
constexpr Rgb kClear{43, 44, 47};  // the camera's clear colour

void paint_root() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);
    const auto fill = [&](Rgb rgb, std::int16_t x, std::int16_t y, std::uint16_t w,
                          std::uint16_t h) {
        const std::uint32_t pixel = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{x, y, w, h};
        xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
    };
    fill(kTopLeft, 0, 0, 960, 540);
    fill(kTopRight, 960, 0, 960, 540);
    fill(kBottomLeft, 0, 540, 960, 540);
    fill(kBottomRight, 960, 540, 960, 540);
    fill(kRightHalf, 1920, 0, 1920, 1080);
    // A reply: the server has painted before the capture reads.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

TEST(ScreenReadBack, TheScreenOnRightShowsLeftsPictureInsideItsRectangleOnly) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    ASSERT_NO_FATAL_FAILURE(paint_root());
    // The pointer off LEFT, so no cursor is drawn into its capture.
    auto pointer = platform::x11::open_pointer_control();
    ASSERT_TRUE(pointer.has_value());
    ASSERT_TRUE((*pointer)->move_to(3839, 1079).has_value());

    std::optional<common_skf::RenderingWindow> left;
    for (const auto& m : common_skf::get_rendering_windows()) {
        if (m.name == "LEFT") {
            left = m;
        }
    }
    ASSERT_TRUE(left.has_value());

    engine::App app;
    app.set_manual_clock(std::chrono::milliseconds(10));
    engine::DefaultPlugins defaults;
    defaults.window.primary_window.reset();
    defaults.window.exit_condition = engine::ExitCondition::DontExit;
    defaults.render.frame_limiter = false;
    app.add_plugin(defaults);
    app.add_systems(engine::Update, update_video_texture);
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
    const engine::Entity window = app.world().spawn(settings, engine::PrimaryWindow{});
    app.world().spawn(engine::Camera{.target = window},
                      engine::Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0}),
                      engine::PerspectiveProjection{});

    const ScreenCaptureSource source{[] { return platform::x11::open_screen_capture(); }};
    auto& images = app.resource<engine::Assets<engine::Image>>();
    auto& meshes = app.resource<engine::Assets<engine::Mesh>>();
    auto info = create_video_renderer_info(images, meshes, *left, source);
    ASSERT_TRUE(info.has_value()) << info.error();
    const VideoRenderer renderer = new_video_renderer(info->image, *left, source);
    engine::StandardMaterial material;
    material.base_color_texture = info->image;
    material.reflectance = 0.02f;
    material.unlit = true;
    engine::Transform place;
    place.rotation = kScreenBaseRotation;
    app.world().spawn(engine::Mesh3d{info->mesh},
                      engine::MeshMaterial3d{
                          app.resource<engine::Assets<engine::StandardMaterial>>().add(material)},
                      place, renderer, *info);

    // Frames until the first capture has reached the texture and been drawn.
    for (int i = 0; i < 500 && renderer.frame_slot->frames_put() == 0; ++i) {
        app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(renderer.frame_slot->frames_put(), 0u) << "no frame was captured";
    for (int i = 0; i < 6; ++i) {
        app.update();
    }

    const auto pixels = read_window_pixels(*app.resource<engine::Renderer>().backend, window);
    ASSERT_EQ(pixels.size(), std::size_t{1920} * 1080 * 4);
    const auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
        return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    // A 6 x 3.375 screen 5 units away under a 45-degree view spans about
    // 960 +- 782 by 540 +- 440 pixels.
    const struct {
        const char* name;
        int x, y;
        Rgb rgb;
    } probes[] = {
        {"top left", 560, 320, kTopLeft},       {"top right", 1360, 320, kTopRight},
        {"bottom left", 560, 760, kBottomLeft}, {"bottom right", 1360, 760, kBottomRight},
        {"left of it", 100, 540, kClear},       {"above it", 960, 40, kClear},
        {"right of it", 1850, 540, kClear},     {"below it", 960, 1050, kClear},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        const Rgb got = at(p.x, p.y);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], p.rgb[c], 2) << "channel " << c;
        }
    }
    release_screen(*info, images, meshes, renderer);
}

}  // namespace
}  // namespace skyloom
