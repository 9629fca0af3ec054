/*
 * Drives the input controller frame by frame on an app with a fake window back end and checks
 * where the camera or the held screen ends up. Navigation builds that app: its helpers queue key,
 * button, pointer and wheel events, which take effect in the next app.update(), and that call also
 * moves the manual clock on by one step. A hold in AppState makes a screen the target; without a
 * hold the camera is the target, and without a camera either, input moves nothing. The tests then
 * read transforms, velocities, curvature, mesh versions and the sync counter back from the app.
 */
#include "plugins/input_controller_plugin.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "capture/curved_plane_mesh.hpp"
#include "capture/screen_layout.hpp"
#include "common_skf/captured_lines.hpp"
#include "engine/gui/gui_plugin.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "headless_window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "plugins/screen_pointer.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using engine::KeyCode;
using engine::MouseButton;
namespace window_event = engine::window_event;

constexpr glm::vec3 kY{0.0F, 1.0F, 0.0F};
constexpr glm::vec3 kX{1.0F, 0.0F, 0.0F};
constexpr glm::vec3 kZ{0.0F, 0.0F, 1.0F};
/// A start about no world axis, so that own and world axes differ and turns
/// before and after it give other rotations.
const glm::quat kTurned = glm::angleAxis(0.7F, glm::normalize(glm::vec3(1.0F, 2.0F, 0.5F)));

void expect_near(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0F, 1e-5F)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}
// A quaternion and its negative are the same rotation, so the sign of the dot product is dropped.
// For unit quaternions it equals the cosine of half the angle between them, about 1 - angle²/8, so
// a tolerance of 1e-6 admits roughly 0.0028 radians.
void expect_near(glm::quat actual, glm::quat expected) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0F, 1e-6F)
        << "actual (w " << actual.w << ", " << actual.x << ", " << actual.y << ", " << actual.z
        << ")";
}

/// The navigation as the workspace runs it: the window plugin on a fake back
/// end with one window for the pointer, the plugin with its store in a
/// temporary settings folder, a camera and a screen as the start-up and the
/// screen view spawn them, and a recording display-position sync.
class Navigation {
  public:
    // The step is the time that one app.update() covers, so speeds in the tests turn into
    // distances by hand: 5 units per second at 16 ms is 0.08 per frame.
    explicit Navigation(std::chrono::nanoseconds step = 16ms) {
        app.set_manual_clock(step);
        app.insert_resource(AppState{}).init_resource<engine::Assets<engine::Mesh>>();
        app.add_plugin(headless_window_plugin(
            backend, std::make_shared<platform::fake::FakeMonitorEnumeration>(
                         std::vector<platform::MonitorDescription>{})));
        app.add_plugin(InputControllerPlugin{});
        OneShotSystems one_shots;
        // The system keeps its own shared pointer to the counter, so a test can read through syncs
        // how often the one-shot ran.
        one_shots.systems.emplace(OneShotKind::SyncDisplayPositions,
                                  app.register_system([count = syncs] { ++*count; }));
        app.insert_resource(std::move(one_shots));
        window = app.world().spawn(engine::Window{}, engine::PrimaryWindow{});
        // One frame runs before the test spawns a target or queues input, so the start-up is over
        // when the first checked frame begins.
        app.update();
    }

    /// At (0, 0, 5), by default looking at the origin.
    engine::Entity spawn_camera(glm::quat rotation = glm::quat{1.0F, 0.0F, 0.0F, 0.0F}) {
        const engine::Entity e =
            app.world().spawn(engine::Transform{{0.0F, 0.0F, 5.0F}, rotation}, engine::Camera{},
                              InputControllableEntity{});
        app.resource<AppState>().camera = e;
        return e;
    }
    // A held screen gets its hold written straight into AppState, as if by the left button, while
    // the back end has seen no press. A case that needs a release must therefore push the press
    // itself first. With held false the screen exists but is not the target.
    engine::Entity spawn_screen(bool held = true, glm::quat rotation = kScreenBaseRotation) {
        VideoRendererInfo info;
        info.world_width = 6.0F;
        info.world_height = 3.375F;
        // Built flat, with curvature 0, which is also the curvature that the tests expect a new
        // screen to start from.
        info.mesh = meshes().add(build_curved_plane_mesh(6.0F, 3.375F, 0.0F));
        const engine::Entity e =
            app.world().spawn(engine::Transform{{1.0F, 2.0F, -3.0F}, rotation},
                              std::move(info), InputControllableEntity{});
        if (held) {
            app.resource<AppState>().hold = ScreenHold{e, MouseButton::left()};
        }
        return e;
    }

    void key(KeyCode k, bool down) { backend->push(window_event::KeyChanged{k, down}); }
    void button(MouseButton b, bool down) {
        backend->push(window_event::MouseButtonChanged{window, b, down});
    }
    /// Pointer motion in this frame's poll.
    void move(glm::vec2 by) {
        // The back end reports absolute positions, not motion. The first call therefore reports a
        // base of (400, 300) before the moved position, so that the two differ by exactly the
        // wanted amount: a first move of (90, 0) sends (400, 300) and then (490, 300). Later calls
        // go on from the last position.
        if (!pointer_) {
            pointer_ = glm::dvec2{400.0, 300.0};
            backend->push(window_event::CursorMoved{window, pointer_});
        }
        *pointer_ += glm::dvec2(by);
        backend->push(window_event::CursorMoved{window, pointer_});
    }
    // The amount is counted in the given unit, so with ScrollUnit::Pixel the parameter holds
    // pixels in spite of its name.
    void scroll(float lines, engine::ScrollUnit unit) {
        backend->push(window_event::Scrolled{{0.0F, lines}, unit});
    }
    /// One frame in which the keys go down; they go up before the next.
    void press(const std::vector<KeyCode>& keys) {
        for (KeyCode k : keys) {
            key(k, true);
        }
        app.update();
        // These releases stay queued until the next update. When the same key is pressed again,
        // its release comes before the new press in the queue, so calling press() repeatedly gives
        // a fresh press in each call.
        for (KeyCode k : keys) {
            key(k, false);
        }
    }

    engine::Transform& transform(engine::Entity e) {
        return *app.world().get<engine::Transform>(e);
    }
    InputControllableEntity& controllable(engine::Entity e) {
        return *app.world().get<InputControllableEntity>(e);
    }
    // The lookup is dereferenced unchecked, so the entity must be one from spawn_screen(); the
    // camera is spawned without a VideoRendererInfo.
    VideoRendererInfo& info(engine::Entity e) { return *app.world().get<VideoRendererInfo>(e); }
    engine::Assets<engine::Mesh>& meshes() { return app.resource<engine::Assets<engine::Mesh>>(); }
    AppState& state() { return app.resource<AppState>(); }

    // The order of these members matters. The folder must exist before the variable can point to
    // it, and as members are destroyed in reverse, the app goes first, while the variable and the
    // folder are still in place.
    test_support::TempFolder temp;
    test_support::ScopedEnvVar config_home{"XDG_CONFIG_HOME", temp.path().string()};
    std::shared_ptr<engine::FakeWindowBackend> backend =
        std::make_shared<engine::FakeWindowBackend>();
    std::shared_ptr<int> syncs = std::make_shared<int>(0);
    engine::App app;
    engine::Entity window;

  private:
    // Last reported position; empty until the first move().
    std::optional<glm::dvec2> pointer_;
};

// Each case runs on a Navigation of its own, so held keys, pointer position and velocity do not
// leak from one case into the next.
TEST(RunInputController, MovesAndTurnsTheTarget) {
    struct Case {
        const char* name;
        std::function<void(Navigation&)> run;
    };
    const Case cases[] = {
        {"no target: keys and the pointer change nothing",
         [](Navigation& n) {
             // Not held, and no camera is spawned, so there is neither of the two possible
             // targets.
             const engine::Entity screen = n.spawn_screen(false);
             const engine::Transform before = n.transform(screen);
             n.key(KeyCode::KeyW, true);
             n.button(MouseButton::left(), true);
             n.move({90.0F, 0.0F});
             n.app.update();
             n.move({10.0F, 10.0F});
             n.app.update();
             EXPECT_EQ(n.transform(screen), before);
             EXPECT_EQ(n.controllable(screen).velocity, glm::vec3(0.0F));
         }},
        {"a 90 px left drag turns the camera by Ry(-0.5)",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera();
             const glm::quat before = n.transform(camera).rotation;
             // The press gets a frame of its own, so that the button is already down when the
             // motion arrives.
             n.button(MouseButton::left(), true);
             n.app.update();
             n.move({90.0F, 0.0F});
             n.app.update();
             // The look turns by one radian per 180 px, and against the pointer: 90 px to the
             // right gives -90 / 180 = -0.5 about world Y. The factor on the left makes it a world
             // axis.
             expect_near(n.transform(camera).rotation, glm::angleAxis(-0.5F, kY) * before);
             expect_near(n.transform(camera).translation, {0.0F, 0.0F, 5.0F});
         }},
        {"W and D together move at W's speed",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera();
             n.key(KeyCode::KeyW, true);
             n.key(KeyCode::KeyD, true);
             n.app.update();
             EXPECT_NEAR(glm::length(n.controllable(camera).velocity), 5.0F, 1e-5F);
             EXPECT_NEAR(glm::distance(n.transform(camera).translation, {0.0F, 0.0F, 5.0F}),
                         5.0F * 0.016F, 1e-5F);
             // The combined direction is normalised, so the 0.08 of one frame is shared between
             // the axes: 0.08 / √2 is about 0.0566 on each. The unturned camera looks along -Z, so
             // W lowers z while D raises x.
             const float diagonal = 5.0F * 0.016F / std::sqrt(2.0F);
             expect_near(n.transform(camera).translation, {diagonal, 0.0F, 5.0F - diagonal});
         }},
        {"without keys the velocity halves per frame and is zero at frame 13",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera();
             n.controllable(camera).velocity = {0.0F, 0.0F, 5.0F};
             // Halving is exact in binary floating point, hence the equality checks. After frame
             // 12 the speed is 5 / 4096, about 0.00122, and still kept; frame 13 would leave about
             // 0.00061, which is set to zero instead. The cut-off lies between these two values.
             float expected = 5.0F;
             for (int frame = 1; frame <= 12; ++frame) {
                 n.app.update();
                 expected *= 0.5F;
                 ASSERT_EQ(n.controllable(camera).velocity, glm::vec3(0.0F, 0.0F, expected))
                     << "frame " << frame;
             }
             n.app.update();
             EXPECT_EQ(n.controllable(camera).velocity, glm::vec3(0.0F));
         }},
        {"a held screen with W moves 0.2 per frame along world +Z at 16 ms",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             n.key(KeyCode::KeyW, true);
             n.app.update();
             n.app.update();
             // Two frames of 0.2 take z from -3.0 to -2.6. The velocity reads 5 all the same,
             // though 5 times 0.016 s would be just 0.08: along this axis the step per frame, not
             // the velocity, decides the distance.
             expect_near(n.transform(screen).translation, {1.0F, 2.0F, -2.6F});
             EXPECT_NEAR(n.controllable(screen).velocity.z, 5.0F, 1e-6F);
         }},
        {"a held screen with A slides along its own left axis at walk speed",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             n.key(KeyCode::KeyA, true);
             n.app.update();
             // Sideways motion follows the screen's own axis and does depend on time, 5 * 0.016 =
             // 0.08 for the frame, unlike the fixed step of W.
             const glm::vec3 left = kScreenBaseRotation * -kX;
             expect_near(n.transform(screen).translation,
                         glm::vec3{1.0F, 2.0F, -3.0F} + left * 5.0F * 0.016F);
         }},
        {"a wheel of 3 lines, then one of 48 pixels, each move a held screen by 0.6",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             // A line is worth 0.2, so 3 lines give 0.6. The 48 pixels further down give the same,
             // which makes 16 pixels count as one line.
             n.scroll(3.0F, engine::ScrollUnit::Line);
             n.app.update();
             expect_near(n.transform(screen).translation, {1.0F, 2.0F, -2.4F});
             n.scroll(48.0F, engine::ScrollUnit::Pixel);
             n.app.update();
             expect_near(n.transform(screen).translation, {1.0F, 2.0F, -1.8F});
         }},
        {"a rotate drag of (10, -4) turns about world Y only",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             n.button(MouseButton::right(), true);
             n.app.update();
             // Just the larger component turns the screen, at 0.004 radians per pixel: 10 beats 4,
             // so the result is 10 * 0.004 = 0.04 about Y and the -4 is dropped.
             n.move({10.0F, -4.0F});
             n.app.update();
             expect_near(n.transform(screen).rotation,
                         glm::angleAxis(0.04F, kY) * kScreenBaseRotation);
             expect_near(n.transform(screen).translation, {1.0F, 2.0F, -3.0F});
         }},
        {"a rotate drag of (5, 5) turns about world X",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             n.button(MouseButton::right(), true);
             n.app.update();
             // With equal components the vertical one wins: 5 * 0.004 = 0.02 about X and nothing
             // about Y.
             n.move({5.0F, 5.0F});
             n.app.update();
             expect_near(n.transform(screen).rotation,
                         glm::angleAxis(0.02F, kX) * kScreenBaseRotation);
         }},
        {"a release lets the screen go after this frame's move",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen();
             // Both buttons must be down in the back end before one can be released, since the
             // hold from spawn_screen() comes without a press.
             n.button(MouseButton::left(), true);
             n.button(MouseButton::right(), true);
             n.app.update();
             // Release and motion fall into the same frame. The rotate button is already up, so
             // the motion drags instead of turning, at 0.02 per pixel: x gains 50 * 0.02 = 1.0 and
             // y loses 10 * 0.02 = 0.2, as pointer y grows downwards. The hold is gone afterwards
             // although the left button is still down, because a right release ends any hold.
             n.button(MouseButton::right(), false);
             n.move({50.0F, 10.0F});
             n.app.update();
             EXPECT_FALSE(n.state().hold);
             expect_near(n.transform(screen).translation, {2.0F, 1.8F, -3.0F});
             expect_near(n.transform(screen).rotation, kScreenBaseRotation);
         }},
        {"a pinch moves the target by -1.5 per unit",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera();
             // Pinches within a frame add up: 2.0 - 0.5 = 1.5, times -1.5 is -2.25, which brings z
             // from 5 to 2.75.
             n.backend->push(window_event::Pinched{2.0F});
             n.backend->push(window_event::Pinched{-0.5F});
             n.app.update();
             expect_near(n.transform(camera).translation, {0.0F, 0.0F, 2.75F});
         }},
        {"a camera look makes the glasses' orientation the reference",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera();
             auto record = load_glass_state("XREAL Air 2");
             const glm::quat head = glm::angleAxis(0.4F, glm::normalize(glm::vec3(1, 1, 0)));
             // A head orientation that is not the identity, so that the check below can tell a
             // copied value from a default one.
             record.value_mut().quat = head;
             n.app.insert_resource(std::move(record));
             n.button(MouseButton::left(), true);
             n.app.update();
             n.move({-18.0F, 36.0F});
             n.app.update();
             const glm::quat turned =
                 glm::angleAxis(0.1F, kY) * glm::quat{1, 0, 0, 0} * glm::angleAxis(-0.2F, kX);
             expect_near(n.transform(camera).rotation, turned);
             // The record was moved into the app, so the result has to be read back from the
             // resource. The camera's new rotation is stored beside the head orientation, so the
             // two belong to the same moment.
             const GlassState& glasses = n.app.resource<common_skf::Store<GlassState>>().value();
             EXPECT_EQ(glasses.glasses_reference, head);
             EXPECT_EQ(glasses.camera_base_rotation, n.transform(camera).rotation);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigation n;
        c.run(n);
    }
}

// Repeats the rules from a rotation about a skew axis. From an unturned start own and world axes
// coincide, and a product in the wrong order could still give the right result.
TEST(RunInputController, FromATurnedStartFollowsOwnAndWorldAxesAsEachRuleSays) {
    const glm::vec3 start{0.0F, 0.0F, 5.0F};
    const glm::vec3 own_right = kTurned * kX;
    const glm::vec3 own_forward = kTurned * -kZ;
    struct Case {
        const char* name;
        std::function<void(Navigation&)> run;
    };
    const Case cases[] = {
        {"W, D and E move the camera along its own forward and right and the world's up",
         [&](Navigation& n) {
             const engine::Entity camera = n.spawn_camera(kTurned);
             for (const KeyCode k : {KeyCode::KeyW, KeyCode::KeyD, KeyCode::KeyE}) {
                 n.key(k, true);
             }
             n.app.update();
             // The three key directions are normalised together before the camera's rotation is
             // applied, hence √3. World up is not at right angles to the turned right and forward
             // axes, so the length actually moved is not 0.08 here.
             const float each = 5.0F / std::sqrt(3.0F) * 0.016F;
             expect_near(n.transform(camera).translation,
                         start + (own_right + kY + own_forward) * each);
         }},
        {"Run with W moves at run speed",
         [&](Navigation& n) {
             const engine::Entity camera = n.spawn_camera(kTurned);
             n.key(KeyCode::ShiftLeft, true);
             n.key(KeyCode::KeyW, true);
             n.app.update();
             EXPECT_NEAR(glm::length(n.controllable(camera).velocity), 15.0F, 1e-5F);
             expect_near(n.transform(camera).translation, start + own_forward * 15.0F * 0.016F);
         }},
        {"a look turns about world Y before the rotation and its own X after it",
         [](Navigation& n) {
             const engine::Entity camera = n.spawn_camera(kTurned);
             n.button(MouseButton::left(), true);
             n.app.update();
             n.move({-18.0F, 36.0F});
             n.app.update();
             // The rightmost factor acts first: the pitch is about the camera's own X, the yaw
             // about world Y. The amounts are 18 / 180 = 0.1 and 36 / 180 = 0.2, both against the
             // pointer.
             expect_near(n.transform(camera).rotation,
                         glm::angleAxis(0.1F, kY) * kTurned * glm::angleAxis(-0.2F, kX));
         }},
        {"the wheel leaves the camera",
         [&](Navigation& n) {
             const engine::Entity camera = n.spawn_camera(kTurned);
             n.scroll(3.0F, engine::ScrollUnit::Line);
             n.app.update();
             expect_near(n.transform(camera).translation, start);
             expect_near(n.transform(camera).rotation, kTurned);
         }},
        {"with the rotate button, D, W and E turn the held screen about world Y, X and Z",
         [](Navigation& n) {
             const engine::Entity screen = n.spawn_screen(true, kTurned);
             n.button(MouseButton::right(), true);
             for (const KeyCode k : {KeyCode::KeyD, KeyCode::KeyW, KeyCode::KeyE}) {
                 n.key(k, true);
             }
             n.app.update();
             const float rs = 0.02F;  // the default rotation sensitivity
             // Read from the right: D turns about Y first, then W about X with a negative sign,
             // then E about Z. While the rotate button is down these keys do not move the screen,
             // as the next check shows.
             expect_near(n.transform(screen).rotation, glm::angleAxis(rs, kZ) *
                                                           glm::angleAxis(-rs, kX) *
                                                           glm::angleAxis(rs, kY) * kTurned);
             expect_near(n.transform(screen).translation, {1.0F, 2.0F, -3.0F});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigation n;
        c.run(n);
    }
}

// Three frames give 3 * 0.2 = 0.6 with either step. If the move were scaled by the frame time, the
// 100 ms run would go more than six times as far.
TEST(RunInputController, AHeldScreenMovesPerFrameWhateverTheFrameTime) {
    for (const auto step : {16ms, 100ms}) {
        SCOPED_TRACE(step.count());
        Navigation n(step);
        const engine::Entity screen = n.spawn_screen();
        n.key(KeyCode::KeyW, true);
        for (int i = 0; i < 3; ++i) {
            n.app.update();
        }
        expect_near(n.transform(screen).translation, {1.0F, 2.0F, -3.0F + 0.6F});
    }
}

TEST(UpdateCurvature, StepsAndWrapsInSinglePrecision) {
    float sum = 0.0F;
    for (int i = 0; i < 10; ++i) {
        sum += 0.1F;
    }
    // The wrap at the tenth press below rests on this rounding: ten additions of 0.1F end just
    // above 1, not at 1.
    ASSERT_EQ(sum, 1.00000012F);

    Navigation n;
    const engine::Entity screen = n.spawn_screen();
    float expected = 0.0F;
    for (int press = 1; press <= 10; ++press) {
        n.press({KeyCode::KeyC});
        // The ninth press leaves about 0.9. The tenth would give 1.00000012, which is over the
        // limit of 1, so the value wraps to 0. A sum of exactly 1 would be within range.
        expected = press < 10 ? expected + 0.1F : 0.0F;
        ASSERT_EQ(n.info(screen).curvature, expected) << "press " << press;
    }
    // Going down wraps the other way: 0 - 0.1 is below zero, so the curvature jumps to 1, and the
    // next press steps down from there.
    n.press({KeyCode::KeyV});
    EXPECT_EQ(n.info(screen).curvature, 1.0F);
    n.press({KeyCode::KeyV});
    EXPECT_EQ(n.info(screen).curvature, 1.0F - 0.1F);

    // Both in one frame: the increase first (0.95 wraps to 0.0), then the decrease.
    n.info(screen).curvature = 0.95F;
    // The order shows in the result: 0.95 + 0.1 wraps to 0, and 0 - 0.1 wraps to 1. Decreasing
    // first would give 0.85 and then 0.95 again.
    n.press({KeyCode::KeyC, KeyCode::KeyV});
    EXPECT_EQ(n.info(screen).curvature, 1.0F);
    // The mesh behind the unchanged handle must match the final curvature, not the 0 in between.
    EXPECT_EQ(n.meshes().get(n.info(screen).mesh)->positions,
              build_curved_plane_mesh(6.0F, 3.375F, 1.0F).positions);
}

// The asset's version serves as the counter of replacements, since the handle stays the same. It
// rises by one per frame with a held screen, even when no key is pressed.
TEST(UpdateCurvature, ReplacesTheHeldScreensMeshInEveryFrame) {
    Navigation n;
    const engine::Entity screen = n.spawn_screen();
    const auto mesh = n.info(screen).mesh;
    const auto version = n.meshes().version(mesh);
    n.app.update();
    EXPECT_EQ(n.meshes().version(mesh), version + 1);
    n.app.update();
    EXPECT_EQ(n.meshes().version(mesh), version + 2);

    // No held screen: nothing, keys included.
    n.state().hold.reset();
    n.press({KeyCode::KeyC});
    EXPECT_EQ(n.meshes().version(mesh), version + 2);
    EXPECT_EQ(n.info(screen).curvature, 0.0F);

    // A held screen whose mesh is gone: nothing.
    n.state().hold = ScreenHold{screen, MouseButton::left()};
    ASSERT_TRUE(n.meshes().remove(mesh));
    // The release left over from the earlier press() arrives first, so C does go down anew here.
    // The curvature stays at 0 because the mesh is missing, not because the key went unnoticed.
    n.press({KeyCode::KeyC});
    EXPECT_EQ(n.info(screen).curvature, 0.0F);
}

TEST(InputControllerListener, EachShortcutFiresOncePerPress) {
    common_skf::CapturedLines lines;
    Navigation n;
    engine::EventReader<ar_bridge::FusionCommand> commands;
    // Attached before any key is pressed, so that the reader is in place for the first command.
    commands.attach(n.app.resource<engine::Events<ar_bridge::FusionCommand>>());
    std::vector<ar_bridge::FusionCommand> sent;
    // Called after each update and appending to one list, so a command repeated by a held key
    // would show up as a second entry.
    const auto read = [&] {
        for (const ar_bridge::FusionCommand c : commands.read()) {
            sent.push_back(c);
        }
    };
    n.key(KeyCode::Space, true);
    n.app.update();
    read();
    n.app.update();  // still held
    read();
    n.key(KeyCode::Space, false);
    n.press({KeyCode::KeyP});
    read();
    // Takes in the release of P; a shortcut that also fired on release would add a line and a sync
    // here.
    n.app.update();
    read();
    EXPECT_EQ(lines.out(),
              (std::vector<std::string>{"Starting calibration", "Syncing displays positions"}));
    EXPECT_EQ(sent, std::vector{ar_bridge::FusionCommand::StartCalibration});
    EXPECT_EQ(*n.syncs, 1);
}

// Sets one flag at a time, so each must block movement, damping, shortcuts and the mesh update by
// itself.
TEST(InputControllerPlugin, NothingRunsWhileTheGuiWantsInput) {
    using Flag = bool engine::GuiWantsInput::*;
    for (const Flag flag :
         {&engine::GuiWantsInput::pointer_over_area, &engine::GuiWantsInput::wants_pointer,
          &engine::GuiWantsInput::is_using_pointer, &engine::GuiWantsInput::wants_keyboard,
          &engine::GuiWantsInput::context_menu_open}) {
        common_skf::CapturedLines lines;
        Navigation n;
        const engine::Entity camera = n.spawn_camera();
        const engine::Entity screen = n.spawn_screen(false);
        engine::GuiWantsInput wants;
        wants.*flag = true;
        n.app.insert_resource(wants);
        // A speed to be damped: a single frame of damping would leave 2.5.
        n.controllable(camera).velocity = {0.0F, 0.0F, 5.0F};
        n.press({KeyCode::KeyD, KeyCode::Space, KeyCode::KeyP});
        n.app.update();  // no key: damping would run
        EXPECT_EQ(n.controllable(camera).velocity, glm::vec3(0.0F, 0.0F, 5.0F));
        // Held only from here on, so that the camera was the target in the frames before. With the
        // hold set, an update would normally raise the mesh version.
        n.state().hold = ScreenHold{screen, MouseButton::left()};
        const auto version = n.meshes().version(n.info(screen).mesh);
        n.app.update();
        EXPECT_EQ(n.meshes().version(n.info(screen).mesh), version);
        EXPECT_TRUE(lines.out().empty());
        EXPECT_EQ(*n.syncs, 0);
    }
}

// Any button's press on a screen holds it (the middle click that brings the
// workspace back among them); the left and the right release end every
// hold, and the holding button's release its own.
TEST(RunInputController, TheReleaseOfTheButtonThatBeganAHoldEndsIt) {
    const MouseButton back{MouseButton::Kind::Back, 0};
    // The hold must outlast a middle release if the left button began it, while a left release
    // ends it whichever button began it.
    const struct {
        const char* name;
        MouseButton holding;
        MouseButton released;  ///< pressed after the hold began, then released
        bool still_held;
    } cases[] = {
        {"a middle press and release", MouseButton::middle(), MouseButton::middle(), false},
        {"a back press and release", back, back, false},
        {"a middle release under a left hold", MouseButton::left(), MouseButton::middle(), true},
        {"a left release under a middle hold", MouseButton::middle(), MouseButton::left(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Navigation n;
        const engine::Entity camera = n.spawn_camera();
        const engine::Entity screen = n.spawn_screen(false);
        n.app.world().attach_observer(
            screen,
            engine::make_observer(pointer_down, engine::SystemInfo{"down", "", "observer"}));
        // The press as the picking hands it to the screen under the pointer.
        n.button(c.holding, true);
        n.app.world().trigger(screen, engine::Pressed{c.holding, n.window, {}, {}});
        n.app.update();
        ASSERT_EQ(n.state().hold, (ScreenHold{screen, c.holding}));
        // A button other than the holding one must first go down in a frame of its own, or there
        // would be nothing to release.
        if (c.released != c.holding) {
            n.button(c.released, true);
            n.app.update();
        }
        n.button(c.released, false);
        n.app.update();
        EXPECT_EQ(n.state().hold.has_value(), c.still_held);
        // The rest checks that control returns to the camera, which does not apply while the
        // screen is still held.
        if (c.still_held) {
            continue;
        }
        const engine::Transform screen_before = n.transform(screen);
        n.key(KeyCode::KeyW, true);
        n.app.update();
        // W now drives the camera, from 5 to 5 - 0.08 = 4.92, and the screen keeps its exact
        // transform.
        expect_near(n.transform(camera).translation, {0.0F, 0.0F, 5.0F - 5.0F * 0.016F});
        EXPECT_EQ(n.transform(screen), screen_before);
    }
}

}  // namespace
}  // namespace skyloom
