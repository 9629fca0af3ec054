// The workspace's navigation in one process on the fixture's X server, on the
// engine's GLFW back end: LEFT shown as a screen in a borderless window on
// RIGHT, the pointer moved and pressed by xdotool (XTest). After "Back to
// Skyloom" warps the pointer to the window's centre, GLFW drops the motion
// that ends there (or where it last reported the pointer); the press then
// finds where the pointer is, and that travel is no drag.
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "engine/picking/mesh_picking.hpp"
#include "left_on_right.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "plugins/window_focus.hpp"
#include "started_program.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/step_until.hpp"
#include "test_support/temp_folder.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using engine::MouseButton;

using desktop::kRightX;
using desktop::xdotool;

// Each pixel of pointer motion moves a held screen by this much (a left drag).
constexpr float kDragStep = 0.02F;

/// The workspace's navigation plugins around a window covering RIGHT, its
/// camera at (0, 0, 5) facing LEFT's screen, which spans about 178-1742 by
/// 100-980 of the window; the input settings in a temporary folder.
class HeldScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        add_screen_view(app_);
        app_.add_plugin(engine::MeshPickingPlugin{}).add_plugin(InputControllerPlugin{});
        ASSERT_NO_FATAL_FAILURE(show_left_on_right(app_, scene_));
        for (int i = 0; i < 6; ++i) {
            app_.update();
        }
    }

    void TearDown() override {
        if (buttons().pressed(MouseButton::left())) {
            xdotool("mouseup 1");
        }
    }

    bool frames_until(const std::function<bool()>& condition) {
        return test_support::step_until([&] { app_.update(); }, condition);
    }

    /// The pointer to (x, y) of the window, once the engine reads it there.
    void point_at(int x, int y) {
        xdotool(fmt::format("mousemove {} {}", kRightX + x, y));
        ASSERT_TRUE(frames_until([&] { return pointer() == glm::dvec2(x, y); }))
            << "the window did not report the pointer at " << x << ", " << y;
    }

    /// "Back to Skyloom": the pointer to the window's centre, once the X
    /// server has it there (xdotool asks it: a round trip).
    void back_to_skyloom() {
        centre_cursor_and_focus(*app_.world().get<engine::Window>(scene_.window));
        app_.update();
        ASSERT_TRUE(frames_until([] {
            return desktop::pointer_location() == platform::DesktopPoint{kRightX + 960, 540};
        })) << "the warp did not reach the X server";
    }

    /// A left press; true in the frame that reads it.
    bool left_press(const std::string& motion_first) {
        xdotool(motion_first + " mousedown 1");
        return frames_until([&] { return buttons().just_pressed(MouseButton::left()); });
    }

    std::optional<glm::dvec2> pointer() {
        return app_.world().get<engine::Window>(scene_.window)->cursor_position;
    }
    const engine::ButtonInput<MouseButton>& buttons() {
        return app_.resource<engine::ButtonInput<MouseButton>>();
    }
    AppState& state() { return app_.resource<AppState>(); }
    engine::Transform transform(engine::Entity e) {
        return *app_.world().get<engine::Transform>(e);
    }

    test_support::TempFolder temp_;
    test_support::ScopedEnvVar config_home_{"XDG_CONFIG_HOME", temp_.path().string()};
    engine::App app_;
    LeftOnRight scene_;
};

std::string text(const engine::Transform& t) {
    return fmt::format("at ({}, {}, {}) turned (w {}, {}, {}, {})", t.translation.x,
                       t.translation.y, t.translation.z, t.rotation.w, t.rotation.x, t.rotation.y,
                       t.rotation.z);
}

void expect_same(const engine::Transform& now, const engine::Transform& before,
                 const char* when) {
    EXPECT_TRUE(now.translation == before.translation && now.rotation == before.rotation)
        << when << ": " << text(now) << ", was " << text(before);
}

TEST_F(HeldScreen, APressAfterUnreportedTravelHoldsTheScreenInPlaceAndDragsFromThere) {
    ASSERT_NO_FATAL_FAILURE(point_at(1900, 20));
    ASSERT_NO_FATAL_FAILURE(back_to_skyloom());
    ASSERT_NO_FATAL_FAILURE(point_at(1900, 1060));
    const engine::Transform before = transform(scene_.screen);

    // Back onto the warp's pixel: GLFW reports nothing until the press.
    ASSERT_TRUE(left_press(fmt::format("mousemove {} 540", kRightX + 960)));
    EXPECT_EQ(pointer(), glm::dvec2(960, 540));
    EXPECT_EQ(state().hold, (ScreenHold{scene_.screen, MouseButton::left()}))
        << "the press missed the screen under the centre";
    expect_same(transform(scene_.screen), before, "in the press's frame");
    app_.update();
    expect_same(transform(scene_.screen), before, "in the frame after it");

    xdotool("mousemove_relative 10 0");
    ASSERT_TRUE(frames_until([&] { return pointer() == glm::dvec2(970, 540); }));
    const engine::Transform dragged = transform(scene_.screen);
    EXPECT_FLOAT_EQ(dragged.translation.x, before.translation.x + 10 * kDragStep);
    EXPECT_EQ(dragged.translation.y, before.translation.y);
    EXPECT_EQ(dragged.translation.z, before.translation.z);

    xdotool("mouseup 1");
    ASSERT_TRUE(frames_until([&] { return !buttons().pressed(MouseButton::left()); }));
    EXPECT_FALSE(state().hold.has_value());
}

TEST_F(HeldScreen, APressOnEmptySpaceAfterUnreportedTravelLeavesTheCameraAsItWas) {
    ASSERT_NO_FATAL_FAILURE(point_at(1900, 1060));
    ASSERT_NO_FATAL_FAILURE(back_to_skyloom());
    const engine::Transform before = transform(scene_.camera);

    // Straight back to where GLFW last reported it: that motion is dropped too.
    ASSERT_TRUE(left_press(fmt::format("mousemove {} 1060", kRightX + 1900)));
    EXPECT_EQ(pointer(), glm::dvec2(1900, 1060));
    EXPECT_FALSE(state().hold.has_value()) << "the press beside the screen held it";
    expect_same(transform(scene_.camera), before, "in the press's frame");
    app_.update();
    expect_same(transform(scene_.camera), before, "in the frame after it");

    xdotool("mouseup 1");
    ASSERT_TRUE(frames_until([&] { return !buttons().pressed(MouseButton::left()); }));
    expect_same(transform(scene_.camera), before, "after the release");
}

}  // namespace
}  // namespace skyloom
