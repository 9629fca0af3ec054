/*
 * Drives the recentering without a real window: keys go through a fake window back end, hotkeys
 * are sent to the app as events, and the tests read back the camera's transform or the stored
 * glasses state. One camera faces three screens at x = -6.2, 0 and 6.2, so its x tells which
 * screen was picked. The pick lasts from frame to frame, so the steps within a test build on each
 * other. Nothing is handled until app_.update() runs, which press() does itself.
 */
#include "plugins/recenter_plugin.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "capture/screen_layout.hpp"
#include "common_skf/captured_lines.hpp"
#include "engine/gui/gui_plugin.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "plugins/hotkey_plugin.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "scripted_input_hook.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using engine::KeyCode;

void expect_near(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, 1e-5f)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

/// The recentering with the start-up's bindings and hotkeys, keys sent
/// through the window back end, and three screens side by side.
class Recenter : public testing::Test {
  protected:
    // With no primary window, DontExit keeps the app from ending for lack of one, so a test can
    // run as many frames as it likes. The window plugin shares backend_ with the fixture, which is
    // how press() can feed it keys later.
    Recenter() {
        app_.set_manual_clock(std::chrono::milliseconds(16));
        engine::WindowPlugin window;
        window.primary_window.reset();
        window.exit_condition = engine::ExitCondition::DontExit;
        window.backend = backend_;
        window.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>(
            std::vector<platform::MonitorDescription>{});
        // What the navigation beside the recentering reads.
        app_.init_resource<AppState>()
            .init_resource<OneShotSystems>()
            .init_resource<engine::Assets<engine::Mesh>>();
        app_.add_plugin(window)
            .add_plugin(InputControllerPlugin{})
            .add_plugin(RecenterPlugin{})
            .add_plugin(HotkeyPlugin{scripted_input_hook()});
        camera_ = spawn_camera();
        for (float x : {-6.2f, 0.0f, 6.2f}) {
            screen(engine::Transform{{x, 0.0f, 0.0f}, kScreenBaseRotation});
        }
    }

    engine::Entity spawn_camera() {
        return app_.world().spawn(engine::Transform::from_xyz(0, 0, 5), engine::Camera{});
    }
    void screen(const engine::Transform& at) { app_.world().spawn(at, VideoRendererInfo{}); }
    void remove_screens() {
        std::vector<engine::Entity> screens;
        // The entities are gathered first and despawned in a second loop, so the world does not
        // change under the running query.
        for (auto e :
             engine::Query<engine::Entity, engine::With<VideoRendererInfo>>(app_.world())) {
            screens.push_back(e);
        }
        for (engine::Entity e : screens) {
            app_.world().despawn(e);
        }
    }

    /// One frame in which these keys go down (they go up in the next).
    void press(const std::vector<KeyCode>& keys) {
        // All keys go down within the same frame, pushed in the order given. Their releases are
        // queued after update() and reach the app with the next one, whoever calls it.
        for (KeyCode key : keys) {
            backend_->push(engine::window_event::KeyChanged{key, true});
        }
        app_.update();
        for (KeyCode key : keys) {
            backend_->push(engine::window_event::KeyChanged{key, false});
        }
    }

    const engine::Transform& camera() { return *app_.world().get<engine::Transform>(camera_); }
    /// Which screen's x the camera stands in front of.
    float camera_x() { return camera().translation.x; }

    // The order of these members matters: config_home_ reads the path of temp_, and both must
    // stand before app_ exists, so that settings are loaded from the temporary folder and not from
    // the user's own.
    test_support::TempFolder temp_;
    test_support::ScopedEnvVar config_home_{"XDG_CONFIG_HOME", temp_.path().string()};
    common_skf::CapturedLines lines_;
    std::shared_ptr<engine::FakeWindowBackend> backend_ =
        std::make_shared<engine::FakeWindowBackend>();
    engine::App app_;
    engine::Entity camera_;
};

// The steps share one app, and each starts from the screen the last one left. Digits 5 and 0 leave
// the second screen picked; digits 1 and 3 together end on the third; R then wraps to the first.
// In the last step the digit is applied before R, so 1 and R give the second screen, x = 0.
TEST_F(Recenter, DigitsPickAScreenAndRecenterStepsToTheNext) {
    const struct {
        const char* what;
        std::vector<KeyCode> keys;
        float x;
    } steps[] = {
        {"digit 2: the second screen", {KeyCode::Digit2}, 0.0f},
        {"digit 5 is past the last screen", {KeyCode::Digit5}, 0.0f},
        {"digit 0 does nothing", {KeyCode::Digit0}, 0.0f},
        {"the later digit wins", {KeyCode::Digit1, KeyCode::Digit3}, 6.2f},
        {"recenter after the last screen wraps", {KeyCode::KeyR}, -6.2f},
        {"recenter after a digit takes the next", {KeyCode::Digit1, KeyCode::KeyR}, 0.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        press(step.keys);
        EXPECT_FLOAT_EQ(camera_x(), step.x);
    }
}

// The eye lies five units from the screen along the direction it faces. For the turned screen a is
// 60 degrees, so the eye is at x = 10.7 - 4.33 = 6.37 and z = 0.05 + 2.5 = 2.55.
TEST_F(Recenter, TheCameraStandsFiveUnitsInFrontLookingAtTheScreen) {
    const float a = std::numbers::pi_v<float> / 3.0f;
    const struct {
        const char* what;
        engine::Transform screen;
        glm::vec3 eye;
    } cases[] = {
        {"a screen facing the camera", {{4.0f, 0.0f, -1.0f}, kScreenBaseRotation}, {4, 0, 4}},
        {"an outer screen of a curved grid",
         {{10.7f, 0.0f, 0.05f}, kScreenBaseRotation * glm::angleAxis(a, glm::vec3(0, 1, 0))},
         {10.7f - 5.0f * std::sin(a), 0.0f, 0.05f + 5.0f * std::cos(a)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_screens();
        screen(c.screen);
        // A scale other than one shows that recentering sets only position and rotation and leaves
        // the rest of the transform alone.
        app_.world().get<engine::Transform>(camera_)->scale = glm::vec3(2.0f);
        press({KeyCode::Digit1});
        expect_near(camera().translation, c.eye);
        expect_near(camera().rotation * glm::vec3(0, 0, -1),
                    glm::normalize(c.screen.translation - c.eye));
        expect_near(camera().rotation * glm::vec3(0, 1, 0), {0, 1, 0});
        EXPECT_EQ(camera().scale, glm::vec3(2.0f));
    }
}

// The comparisons are exact because both rotations are stored as they are: the head's quat as the
// reference, and the camera's new rotation as the base.
TEST_F(Recenter, TheHeadsCurrentOrientationBecomesTheReference) {
    auto record = load_glass_state("XREAL Air 2");
    record.value_mut().quat = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 1, 0)));
    app_.insert_resource(std::move(record));
    press({KeyCode::Digit3});
    const GlassState& state = app_.resource<common_skf::Store<GlassState>>().value();
    EXPECT_EQ(state.glasses_reference, state.quat);
    EXPECT_EQ(state.camera_base_rotation, camera().rotation);
    EXPECT_FLOAT_EQ(camera_x(), 6.2f);
}

// One step leads to the second screen at x = 0. A further step, from BackToSkyloom or from reading
// the same event again, would show as 6.2.
TEST_F(Recenter, TheRecenterHotkeyStepsToo) {
    app_.send(HotKeyEvent::BackToSkyloom).send(HotKeyEvent::Recenter);
    app_.update();
    EXPECT_FLOAT_EQ(camera_x(), 0.0f);
    app_.update();
    EXPECT_FLOAT_EQ(camera_x(), 0.0f) << "each hotkey event counts once";
}

// With no screen to go to, the event is left in the queue and not dropped, so the first frame that
// has a screen still acts on it. With a single screen the step lands on that screen.
TEST_F(Recenter, WithoutScreensTheHotkeyWaitsUnread) {
    remove_screens();
    app_.send(HotKeyEvent::Recenter);
    press({KeyCode::Digit1, KeyCode::KeyR});
    EXPECT_EQ(camera().translation, glm::vec3(0, 0, 5));
    screen(engine::Transform{{-3.0f, 0.0f, 0.0f}, kScreenBaseRotation});
    app_.update();
    EXPECT_FLOAT_EQ(camera_x(), -3.0f);
}

// A second camera blocks the move and the write to the glasses state, but digit 2 is still
// remembered. Once one camera is left, R steps from the second screen to the third, x = 6.2.
TEST_F(Recenter, WithTwoCamerasOnlyTheChoiceMoves) {
    const engine::Entity second = spawn_camera();
    app_.insert_resource(load_glass_state("XREAL Air 2"));
    press({KeyCode::Digit2});
    EXPECT_EQ(camera().translation, glm::vec3(0, 0, 5));
    EXPECT_EQ(app_.resource<common_skf::Store<GlassState>>().value(),
              glass_state_default("XREAL Air 2"));
    app_.world().despawn(second);
    press({KeyCode::KeyR});
    EXPECT_FLOAT_EQ(camera_x(), 6.2f) << "the step went on from the second screen";
}

TEST_F(Recenter, NothingHappensWhileTheGuiWantsTheKeyboard) {
    app_.insert_resource(engine::GuiWantsInput{.wants_keyboard = true});
    press({KeyCode::Digit2});
    EXPECT_EQ(camera().translation, glm::vec3(0, 0, 5));
}

}  // namespace
}  // namespace skyloom
