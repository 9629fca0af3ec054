// A monitor captured and drawn as a screen, end to end, on an X server of its
// own from tools/xvfb-monitors (LEFT 1920x1080+0+0, RIGHT 1920x1080+1920+0):
// the root's left half carries a pattern and its right half a plain colour
// unlike it; the workspace window covers RIGHT and shows LEFT's screen, made
// by the screen view from an Activate message, which must show the pattern
// inside its projected rectangle and the clear colour outside it.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "engine/render/gl_render_backend.hpp"
#include "left_on_right.hpp"
#include "platform/x11/pointer_control.hpp"

namespace skyloom {
namespace {

using Rgb = std::array<int, 3>;

constexpr Rgb kTopLeft{200, 0, 0};
constexpr Rgb kTopRight{0, 100, 0};
constexpr Rgb kBottomLeft{0, 0, 100};
constexpr Rgb kBottomRight{128, 128, 128};
constexpr Rgb kRightHalf{250, 250, 0};
constexpr Rgb kClear{43, 44, 47};  // the camera's clear colour

struct Fill {
    Rgb rgb;
    std::int16_t x, y;
    std::uint16_t w, h;
};

void paint_root(std::initializer_list<Fill> fills) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, root, 0, nullptr);
    for (const Fill& f : fills) {
        const auto pixel = static_cast<std::uint32_t>(f.rgb[0] << 16 | f.rgb[1] << 8 | f.rgb[2]);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{f.x, f.y, f.w, f.h};
        xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
    }
    // A reply: the server has painted before the capture reads.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

TEST(ScreenReadBack, TheScreenOnRightShowsLeftsPictureInsideItsRectangleOnly) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    ASSERT_NO_FATAL_FAILURE(paint_root({{kTopLeft, 0, 0, 960, 540},
                                        {kTopRight, 960, 0, 960, 540},
                                        {kBottomLeft, 0, 540, 960, 540},
                                        {kBottomRight, 960, 540, 960, 540},
                                        {kRightHalf, 1920, 0, 1920, 1080}}));
    // The pointer off LEFT, so no cursor is drawn into its capture.
    auto pointer = platform::x11::open_pointer_control();
    ASSERT_TRUE(pointer.has_value());
    ASSERT_TRUE((*pointer)->move_to(3839, 1079).has_value());

    engine::App app;
    add_screen_view(app);
    LeftOnRight scene;
    ASSERT_NO_FATAL_FAILURE(show_left_on_right(app, scene));
    const engine::Entity window = scene.window;
    const VideoRenderer renderer = *app.world().get<VideoRenderer>(scene.screen);

    // Frames until a capture after `put` frames has reached the texture and
    // been drawn.
    const auto draw_next_capture = [&](std::uint64_t put) {
        for (int i = 0; i < 500 && renderer.frame_slot->frames_put() == put; ++i) {
            app.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(renderer.frame_slot->frames_put(), put) << "no frame was captured";
        for (int i = 0; i < 6; ++i) {
            app.update();
        }
    };
    ASSERT_NO_FATAL_FAILURE(draw_next_capture(0));

    std::vector<std::uint8_t> pixels;
    const auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
        return Rgb{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    struct Probe {
        const char* name;
        int x, y;
        Rgb rgb;
    };
    const auto expect_probes = [&](std::initializer_list<Probe> probes) {
        pixels = read_window_pixels(*app.resource<engine::Renderer>().backend, window);
        ASSERT_EQ(pixels.size(), std::size_t{1920} * 1080 * 4);
        for (const auto& p : probes) {
            SCOPED_TRACE(p.name);
            const Rgb got = at(p.x, p.y);
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], p.rgb[c], 2) << "channel " << c;
            }
        }
    };
    // A 6 x 3.375 screen 5 units away under a 45-degree view spans about
    // 960 +- 782 by 540 +- 440 pixels.
    expect_probes({
        {"top left", 560, 320, kTopLeft},       {"top right", 1360, 320, kTopRight},
        {"bottom left", 560, 760, kBottomLeft}, {"bottom right", 1360, 760, kBottomRight},
        {"left of it", 100, 540, kClear},       {"above it", 960, 40, kClear},
        {"right of it", 1850, 540, kClear},     {"below it", 960, 1050, kClear},
    });

    // A square across the quadrants' corner: the texture takes its
    // rectangle, the rest of the picture stays.
    const std::uint64_t put = renderer.frame_slot->frames_put();
    constexpr Rgb kSquare{255, 255, 255};
    ASSERT_NO_FATAL_FAILURE(paint_root({{kSquare, 860, 440, 200, 200}}));
    ASSERT_NO_FATAL_FAILURE(draw_next_capture(put));
    expect_probes({
        {"the square, top left", 900, 480, kSquare},
        {"the square, bottom right", 1020, 600, kSquare},
        {"left of the square", 560, 500, kTopLeft},
        {"right of the square", 1360, 500, kTopRight},
        {"below the square", 1000, 760, kBottomRight},
    });

    // Held, it is outlined in green along its top edge (about row 100).
    app.resource<AppState>().hold = ScreenHold{scene.screen, engine::MouseButton::left()};
    app.update();
    pixels = read_window_pixels(*app.resource<engine::Renderer>().backend, window);
    bool green = false;
    for (int y = 60; y < 140 && !green; ++y) {
        const Rgb got = at(960, y);
        green = std::abs(got[0]) <= 2 && std::abs(got[1] - 128) <= 2 && std::abs(got[2]) <= 2;
    }
    EXPECT_TRUE(green) << "no outline above the screen's top middle";

    app.send(ipc_messages::ServerMessage{ipc_messages::server_message::Deactivate{scene.left}});
    app.update();
    EXPECT_TRUE(app.exit_requested().has_value());
}

}  // namespace
}  // namespace skyloom
