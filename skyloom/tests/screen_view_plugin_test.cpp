/*
 * Runs the screen plugin inside a complete app whose window, renderer, capture and pointer are
 * fakes, and checks what one frame does with a given set of messages. A test builds a Workspace,
 * brings up screens with show(), then sends messages through frame() or triggers pointer events on
 * a screen entity. The outcome is read back from copies of the entities, the printed lines, the
 * last rendered frame and the calls recorded by the fakes. Capture runs on threads of its own, so
 * checks on opened or closed captures wait for a condition, while the other checks read state
 * directly after the frame.
 */
#include "plugins/screen_view_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/desktop.hpp"
#include "capture/screen_layout.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/line_printer.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "engine/picking/mesh_picking.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/material.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "engine/window/window_plugin.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "platform/fake/fake_pointer_control.hpp"
#include "platform/fake/fake_screen_capture.hpp"
#include "plugins/one_shot_plugin.hpp"

namespace skyloom {
namespace {

using common_skf::RenderingWindow;
using platform::fake::FakeScreenCapture;
using testing::Contains;
using testing::ElementsAre;
namespace message = ipc_messages::server_message;

// Monitors stand side by side on the desktop: monitor n starts at x = n x 1920, so monitor 1
// covers 1920 to 3839 and its centre is at 2880. The step stays 1920 for another width too.
RenderingWindow monitor(std::uint32_t id, std::uint32_t width = 1920, std::uint32_t height = 1080) {
    RenderingWindow m;
    m.id = id;
    m.name = "DISPLAY" + std::to_string(id);
    m.x = static_cast<std::int32_t>(id) * 1920;
    m.width = width;
    m.height = height;
    return m;
}

// Values copied out of the world, so a test can still compare a screen after its entity has been
// removed.
struct Shown {
    engine::Entity entity;
    engine::Transform transform;
    VideoRendererInfo info;
};

/// The workspace's screens on fake windows, renderer, capture and desktop:
/// a 1280x720 window and a camera at (0, 0, 5) looking at the origin.
/// Monitors 1 to 3 can be captured.
class Workspace {
  public:
    // The order matters here: the window plugin must have made the primary window before it can be
    // queried, and the camera needs that window as its target. The member initializers, the line
    // sinks among them, have run before this body starts.
    Workspace() {
        capture.set_targets({target(1), target(2), target(3)});
        desktop_monitors = {monitor(1), monitor(2), monitor(3)};
        app.set_manual_clock(std::chrono::milliseconds(10));
        engine::WindowPlugin windows;
        // With this setting an exit request seen by a test comes from the screen code and not from
        // the window plugin's own rule.
        windows.exit_condition = engine::ExitCondition::DontExit;
        windows.backend = window_backend;
        windows.monitors = std::make_shared<platform::fake::FakeMonitorEnumeration>();
        app.add_plugin(windows);
        engine::RenderPlugin render;
        render.frame_limiter = false;
        render.backend = renderer;
        app.add_plugin(render);
        window = *engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>>(app.world())
                      .single();
        app.world().spawn(
            engine::Camera{.target = window},
            engine::Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0}),
            engine::PerspectiveProjection{});

        app.insert_resource(AppState{})
            .insert_resource(common_skf::CliArgs{})
            .insert_resource(Desktop{[this] { return desktop_monitors; },
                                     [this](const common_skf::DisplayPositions& p) {
                                         // Records the requested positions and reports success
                                         // without moving desktop_monitors, so a later sync starts
                                         // from the same desktop.
                                         synced.push_back(p);
                                         return true;
                                     },
                                     [this] { return &pointer; }})
            // A copy shares the script: a capture thread started in the last
            // frame may open its facility after the workspace is gone.
            .insert_resource(ScreenCaptureSource{
                [capture = capture]() -> tl::expected<std::unique_ptr<platform::ScreenCapture>,
                                                      platform::PlatformError> {
                    return capture.open();
                }})
            .add_event<AppEvents>()
            .add_event<ipc_messages::ServerMessage>();
        app.add_plugin(OneShotPlugin{})
            .add_plugin(engine::MeshPickingPlugin{})
            .add_plugin(ScreenViewPlugin{});
        // The first frame runs with no messages and no screens, so start-up work is done before a
        // test sends anything.
        app.update();
    }

    // Stops the capture threads before the members go. Raising the flags is not enough, as a
    // thread reads its flag in its own time, so the destructor also waits until as many captures
    // have closed as were opened. A thread that outlives its screen therefore fails the test.
    ~Workspace() {
        // The capture threads end at their next look at the stop flag.
        for (const VideoRenderer& r : engine::Query<const VideoRenderer&>(app.world())) {
            // The flag can be set through a const renderer because it is reached through a pointer
            // and shared with the capture thread.
            r.stop->store(true);
        }
        EXPECT_TRUE(capture.wait_until(
            [](const FakeScreenCapture& c) { return c.closed() == c.opened().size(); }));
    }

    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // The name is built as in monitor(), so a target and the monitor of the same id agree in both
    // id and name.
    static platform::CaptureTarget target(std::uint32_t id) {
        return {id, "DISPLAY" + std::to_string(id), 0, 0, 1920, 1080};
    }

    /// Runs one frame with these messages; returns the lines it printed.
    std::vector<std::string> frame(std::vector<ipc_messages::ServerMessage> messages) {
        // The messages are sent in list order before the single update, so they all arrive in the
        // same frame.
        for (auto& m : messages) {
            app.send(std::move(m));
        }
        // Cleared after sending and just before the update, so the result holds this frame's lines
        // and none from earlier ones.
        lines.clear();
        app.update();
        return lines;
    }

    /// One frame per monitor, as the start-up sends them.
    void show(std::initializer_list<std::uint32_t> ids) {
        // A frame for each id matters: a new screen is placed beside those that existed before its
        // frame, so sending two ids together would put both at the same spot.
        for (std::uint32_t id : ids) {
            frame({message::Activate{monitor(id)}});
        }
    }

    // The order is the engine's query order. The tests rely on a newly made screen coming last,
    // also when it replaces an older one: after monitors 1 and 2 are shown and 1 is activated
    // again, the order is 2, 1.
    std::vector<Shown> screens() {
        std::vector<Shown> out;
        for (auto [e, t, info] : engine::Query<engine::Entity, const engine::Transform&,
                                               const VideoRendererInfo&>(app.world())) {
            out.push_back({e, t, info});
        }
        return out;
    }

    std::shared_ptr<engine::FakeWindowBackend> window_backend =
        std::make_shared<engine::FakeWindowBackend>();
    std::shared_ptr<engine::FakeRenderBackend> renderer =
        std::make_shared<engine::FakeRenderBackend>();
    // The members from here to the pointer and the monitor list are declared before the app, so
    // they are destroyed after it. The app holds callbacks that refer to this workspace and must
    // not outlive them.
    FakeScreenCapture capture;
    platform::fake::FakePointerControl pointer;
    std::vector<RenderingWindow> desktop_monitors;
    /// Every request to move the desktop's monitors, in order.
    std::vector<common_skf::DisplayPositions> synced;
    engine::App app;
    engine::Entity window;
    /// The frame loop's lines; the capture threads print theirs as they go.
    std::vector<std::string> lines;
    // Must be declared before the sinks, whose callback compares against it.
    std::thread::id frame_loop = std::this_thread::get_id();
    // Declared last, so it is destroyed first and its callback can't run once the lines are gone.
    // Lines from other threads are dropped: their timing varies, and adding them here would be a
    // data race on the vector.
    common_skf::ScopedLineSinks sinks{[this](std::string_view l) {
                                          if (std::this_thread::get_id() == frame_loop) {
                                              lines.emplace_back(l);
                                          }
                                      },
                                      {}};
};

// A screen is 6 units wide and its height follows the monitor's shape: 6 x 1080 / 1920 = 3.375.
constexpr const char* kSize = "VideoDecoderSize: 6 x 3.375";

std::string activating(std::uint32_t id) {
    return "Activating Monitor: " + common_skf::debug_form(monitor(id));
}

// Compares each component with a tolerance of 0.00001, for positions that come out of float
// arithmetic and can miss the decimal value by a rounding step.
testing::Matcher<glm::vec3> near(glm::vec3 expected) {
    return testing::Truly([expected](glm::vec3 v) {
        return glm::all(glm::lessThanEqual(glm::abs(v - expected), glm::vec3(1e-5f)));
    });
}

std::size_t count(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The first screen has no neighbour to measure, so no rightmost search is printed for it. The
// second goes to the neighbour's x plus its width plus a gap of 0.2: 0 + 6 + 0.2 = 6.2.
TEST(ScreenView, TheFirstScreenStandsAtTheOriginEachWithItsOwnUnlitMaterial) {
    Workspace w;
    EXPECT_THAT(w.frame({message::Activate{monitor(1)}}), ElementsAre(activating(1), kSize));
    EXPECT_THAT(w.frame({message::Activate{monitor(2)}}),
                ElementsAre(activating(2), "Getting Rightmost Monitor",
                            "Rightmost Monitor: (6.0, 3.375)", kSize));
    const auto shown = w.screens();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].transform, (engine::Transform{glm::vec3(0.0f), kScreenBaseRotation}));
    EXPECT_EQ(shown[1].transform,
              (engine::Transform{glm::vec3(6.2f, 0.0f, 0.0f), kScreenBaseRotation}));

    auto& world = w.app.world();
    const auto& materials = w.app.resource<engine::Assets<engine::StandardMaterial>>();
    std::vector<engine::Handle<engine::StandardMaterial>> handles;
    for (const auto& s : shown) {
        // The info component must name the same mesh and image that the entity renders with, since
        // later tests use its handles to check what was freed.
        EXPECT_EQ(world.get<engine::Mesh3d>(s.entity)->mesh, s.info.mesh);
        EXPECT_EQ(world.get<VideoRenderer>(s.entity)->image, s.info.image);
        const auto* controllable = world.get<InputControllableEntity>(s.entity);
        // Asserted and not just expected, because the next lines read through the pointer.
        ASSERT_NE(controllable, nullptr);
        EXPECT_EQ(controllable->damping, 0.5f);
        EXPECT_EQ(controllable->velocity, glm::vec3(0.0f));
        handles.push_back(world.get<engine::MeshMaterial3d>(s.entity)->material);
        const auto* material = materials.get(handles.back());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->base_color_texture, s.info.image);
        EXPECT_EQ(material->reflectance, 0.02f);
        EXPECT_TRUE(material->unlit);
        EXPECT_EQ(material->perceptual_roughness, 0.5f);
        EXPECT_EQ(material->cull_mode, engine::Face::Back);
    }
    // With a shared material both screens would show the same picture, as the texture is set on
    // the material.
    EXPECT_NE(handles[0], handles[1]);
    // A capture thread per screen, and both screens drawn.
    EXPECT_TRUE(
        w.capture.wait_until([](const FakeScreenCapture& c) { return c.opened().size() == 2; }));
    // One window gives one rendered frame, and its single camera view holds an item for each of
    // the two screens.
    ASSERT_EQ(w.renderer->last_frame.size(), 1u);
    EXPECT_EQ(w.renderer->last_frame[0].views.at(0).items.size(), 2u);
}

// Covers how the neighbour is chosen. A lone screen is used wherever it stands, so x = -5 gives -5
// + 6 + 0.2 = 1.2. With several, one must lie strictly right of x = 0 to count; otherwise the
// origin serves with size zero, which gives 0 + 0 + 0.2 = 0.2. The new screen also takes y and z
// from its neighbour.
TEST(ScreenView, ANewScreenGoesRightOfTheRightmostOneOrOfTheOrigin) {
    const struct {
        const char* name;
        std::vector<glm::vec3> existing;
        const char* printed;
        glm::vec3 expected;
    } cases[] = {
        {"the only screen, even left of the origin", {{-5, 1, 2}}, "(6.0, 3.375)", {1.2f, 1, 2}},
        {"the first of the greatest x", {{4, 0, 0}, {9, 1, 0}, {9, 2, 0}}, "(6.0, 3.375)",
         {15.2f, 1, 0}},
        {"none right of the origin", {{-1, 0, 0}, {0, 0, 0}}, "(0.0, 0.0)", {0.2f, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        // Monitor 7 is added as a target because the workspace offers just 1 to 3, and up to three
        // of those are already in use as existing screens.
        w.capture.set_targets(
            {Workspace::target(1), Workspace::target(2), Workspace::target(3), Workspace::target(7)});
        for (std::uint32_t id = 1; id <= c.existing.size(); ++id) {
            w.show({id});
        }
        const auto shown = w.screens();
        ASSERT_EQ(shown.size(), c.existing.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Moved only after all the existing screens are up, so that placing one of them is not
            // affected by the moves. The y values 1 and 2 at x = 9 tell apart which of two equal
            // screens was picked.
            w.app.world().get<engine::Transform>(shown[i].entity)->translation = c.existing[i];
        }
        EXPECT_THAT(w.frame({message::Activate{monitor(7)}}),
                    ElementsAre(activating(7), "Getting Rightmost Monitor",
                                std::string("Rightmost Monitor: ") + c.printed, kSize));
        EXPECT_THAT(w.screens().back().transform.translation, near(c.expected));
    }
}

// Screens made in a frame don't see each other. Monitors 2 and 3 both measure from monitor 1 and
// land on the same spot, which is the rule this test fixes.
TEST(ScreenView, TwoNewMonitorsInOneFrameAreBothPlacedByTheScreensBeforeIt) {
    Workspace w;
    w.show({1});
    w.frame({message::Activate{monitor(2)}, message::Activate{monitor(3)}});
    const auto shown = w.screens();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].transform.translation, shown[2].transform.translation);
}

// Activating a monitor that already has a screen makes a new entity for it, with the old one's
// transform, and removes the old entity. No rightmost search is printed, since the place is known.
// The mesh and material are always replaced here, but the texture is reused when the size matches.
TEST(ScreenView, ActivatingAShownMonitorReplacesItsScreenInPlace) {
    const struct {
        const char* name;
        RenderingWindow monitor;
        const char* size_line;
        bool texture_kept;
    } cases[] = {
        {"of the same size: its texture serves the new screen", monitor(1), kSize, true},
        {"of another size: a texture of that size instead", monitor(1, 1280, 720),
         "VideoDecoderSize: 6 x 3.3750002", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.show({1, 2});
        const Shown old = w.screens().at(0);
        // Differs from a fresh screen in translation, rotation and scale, so a replacement that
        // carried over just the position would fail.
        const engine::Transform moved{{-3, 2, 1}, glm::quat(1, 0, 0, 0), glm::vec3(2.0f)};
        *w.app.world().get<engine::Transform>(old.entity) = moved;
        // Looked up before the frame, because the old entity and its components are gone
        // afterwards.
        const auto old_material = w.app.world().get<engine::MeshMaterial3d>(old.entity)->material;
        // The count so far is the baseline: the frame may add one upload for a new size and none
        // for a kept texture.
        const int uploads = w.renderer->image_uploads;

        EXPECT_THAT(
            w.frame({message::Activate{c.monitor}}),
            ElementsAre("Activating Monitor: " + common_skf::debug_form(c.monitor), c.size_line));
        EXPECT_FALSE(w.app.world().contains(old.entity));
        const auto& images = w.app.resource<engine::Assets<engine::Image>>();
        EXPECT_EQ(images.contains(old.info.image), c.texture_kept);
        // One image for each of the two screens, in both cases: a replaced texture must not stay
        // behind beside the new one.
        EXPECT_EQ(images.size(), 2u);
        EXPECT_FALSE(w.app.resource<engine::Assets<engine::Mesh>>().contains(old.info.mesh));
        EXPECT_FALSE(
            w.app.resource<engine::Assets<engine::StandardMaterial>>().contains(old_material));
        const auto shown = w.screens();
        ASSERT_EQ(shown.size(), 2u);
        // The replacement is last in query order, so monitor 2 is now at index 0.
        EXPECT_EQ(shown[1].info.monitor, c.monitor);
        EXPECT_EQ(shown[1].transform, moved);
        EXPECT_EQ(shown[1].info.image == old.info.image, c.texture_kept);
        // The old texture goes before a new one is made; a kept one is not
        // made or uploaded again.
        EXPECT_EQ(w.renderer->most_images_held, 2u);
        EXPECT_EQ(w.renderer->image_uploads, c.texture_kept ? uploads : uploads + 1);
    }
}

// The old screen is removed although its replacement can't be made. The capture target disappears
// between the two activations, so looking it up fails and monitor 2 is left as the one screen.
TEST(ScreenView, AMonitorShownAgainWhoseTargetIsGoneLeavesNoScreen) {
    Workspace w;
    w.show({1, 2});
    const Shown old = w.screens().at(0);
    w.capture.set_targets({Workspace::target(2)});
    EXPECT_THAT(w.frame({message::Activate{monitor(1)}}),
                ElementsAre(activating(1), "Monitor not found for screen capture",
                            "Failed to create video decoder"));
    const auto shown = w.screens();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].info.monitor.id, 2u);
    // Not kept for a screen that never came.
    const auto& images = w.app.resource<engine::Assets<engine::Image>>();
    EXPECT_FALSE(images.contains(old.info.image));
    // The image left belongs to monitor 2.
    EXPECT_EQ(images.size(), 1u);
    EXPECT_FALSE(w.app.exit_requested().has_value());
}

// The exit depends on what is left after the whole frame, not on whether a message matched a
// screen. Deactivating an unknown monitor ends the program if there is no screen at all, and
// removing the last one does not if another was activated in the same frame.
TEST(ScreenView, TheProgramEndsWhenDeactivateRemovesTheLastScreen) {
    const struct {
        const char* name;
        std::initializer_list<std::uint32_t> shown;
        std::vector<ipc_messages::ServerMessage> messages;
        std::size_t left;
        bool exits;
    } cases[] = {
        {"an unknown monitor beside a screen", {1}, {message::Deactivate{monitor(5)}}, 1, false},
        {"no screen at all", {}, {message::Deactivate{monitor(5)}}, 0, true},
        {"the last one", {1}, {message::Deactivate{monitor(1)}}, 0, true},
        {"the last two in one frame",
         {1, 2},
         {message::Deactivate{monitor(1)}, message::Deactivate{monitor(2)}},
         0,
         true},
        {"the same one twice in one frame",
         {1, 2},
         {message::Deactivate{monitor(1)}, message::Deactivate{monitor(1)}},
         1,
         false},
        {"the last one with a new one in the same frame",
         {1},
         {message::Activate{monitor(2)}, message::Deactivate{monitor(1)}},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.show(c.shown);
        const auto before = w.screens();
        const auto lines = w.frame(c.messages);
        EXPECT_EQ(w.screens().size(), c.left);
        const auto exit = w.app.exit_requested();
        // Asserted, because the result is dereferenced below when an exit is expected.
        ASSERT_EQ(exit.has_value(), c.exits);
        if (c.exits) {
            EXPECT_TRUE(exit->is_success());
            EXPECT_EQ(lines.back(), "No Window to render, Closing Skyloom");
        }
        // A removed entity is announced exactly once, also when two messages in the frame name the
        // same monitor, and one that stays is not announced.
        for (const auto& s : before) {
            EXPECT_EQ(count(lines, "Removing Entity " + engine::to_string(s.entity)),
                      w.app.world().contains(s.entity) ? 0u : 1u);
        }
    }
}

// Later messages in a frame must see the effect of earlier ones, even on screens made in that same
// frame. The cases check this through the surviving screens, the number of capture threads
// started, and the desktop layout a sync then asks for.
TEST(ScreenView, MessagesAboutOneMonitorInOneFrameApplyInOrder) {
    // A grid of one row and two columns. Shown monitors missing from the list are added after it:
    // with monitor 1 shown and 2 listed, 2 gets x = 0 and 1 gets 6 + 0.1 = 6.1.
    const auto grid_of = [](std::vector<RenderingWindow> monitors) {
        return message::ActivateFixedDisplaySetup{{1, 2}, std::move(monitors)};
    };
    // The thread count tells a replaced screen from a moved one. Activating monitor 2 twice starts
    // a second thread for it, so with monitor 1 there are 3 threads, one of them stopped. Putting
    // a just activated monitor in a grid moves its screen and starts none, which leaves 2.
    const struct {
        const char* name;
        std::initializer_list<std::uint32_t> shown;
        std::vector<ipc_messages::ServerMessage> messages;
        /// Each screen's monitor and x, in the engine's order.
        std::vector<std::pair<std::uint32_t, float>> screens;
        /// Capture threads started, those of the shown monitors included.
        std::size_t threads;
        /// Monitor id to desktop x, once synced: the shown monitors right of
        /// those not shown, which stay (monitor n stands at n x 1920).
        std::map<std::uint32_t, std::int32_t> desktop;
    } cases[] = {
        {"activated twice",
         {1},
         {message::Activate{monitor(2)}, message::Activate{monitor(2)}},
         {{1, 0.0f}, {2, 6.2f}},
         3,
         {{1, 7680}, {2, 9600}, {3, 5760}}},
        {"activated, then deactivated",
         {1},
         {message::Activate{monitor(2)}, message::Activate{monitor(3)},
          message::Deactivate{monitor(2)}},
         {{1, 0.0f}, {3, 6.2f}},
         3,
         {{1, 5760}, {2, 3840}, {3, 7680}}},
        {"activated, then in a grid",
         {1},
         {message::Activate{monitor(2)}, grid_of({monitor(2)})},
         {{1, 6.1f}, {2, 0.0f}},
         2,
         {{1, 9600}, {2, 7680}, {3, 5760}}},
        {"in a grid, then activated",
         {1, 2},
         {grid_of({monitor(2)}), message::Activate{monitor(2)}},
         {{1, 6.1f}, {2, 0.0f}},
         3,
         {{1, 9600}, {2, 7680}, {3, 5760}}},
        {"in a grid twice",
         {1},
         {grid_of({monitor(2), monitor(2), monitor(3)})},
         {{1, 6.1f}, {2, 6.1f}, {3, 0.0f}},
         3,
         {{1, 1920}, {2, 0}, {3, 0}}},
    };
    // In the last case the repeated monitor takes two cells: 2 and 2 fill the first row, 3 and 1
    // the second. The screen of 2 ends in its later cell at x = 6.1. On the desktop it is alone in
    // its row and so starts at 0, while 3 and 1 below it start at 0 and 1920.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.show(c.shown);
        w.frame(c.messages);
        std::vector<std::uint32_t> ids;
        std::vector<float> xs;
        for (const Shown& s : w.screens()) {
            ids.push_back(s.info.monitor.id);
            xs.push_back(s.transform.translation.x);
        }
        std::vector<std::uint32_t> expected_ids;
        std::vector<float> expected_xs;
        for (const auto& [id, x] : c.screens) {
            expected_ids.push_back(id);
            expected_xs.push_back(x);
        }
        EXPECT_EQ(ids, expected_ids);
        EXPECT_THAT(xs, testing::Pointwise(testing::FloatNear(1e-5f), expected_xs));
        // One capture thread goes on for each screen; the others see their
        // stop flag at once.
        EXPECT_TRUE(w.capture.wait_until([&](const FakeScreenCapture& s) {
            return s.opened().size() == c.threads && s.closed() == c.threads - c.screens.size();
        }));

        // The frames above may have synced already. Clearing first and then running the one-shot
        // system directly leaves exactly the request under test.
        w.synced.clear();
        w.app.world().run_system(
            w.app.resource<OneShotSystems>().systems.at(OneShotKind::SyncDisplayPositions));
        ASSERT_EQ(w.synced.size(), 1u);
        std::map<std::uint32_t, std::int32_t> desktop;
        // Keeps just the x of each position; the y is not part of what this test compares.
        for (const auto& [display, at] : w.synced[0]) {
            desktop.emplace(display.id, at.first);
        }
        EXPECT_EQ(desktop, c.desktop);
    }
}

// The listed monitors take the first cells in list order and shown monitors that are not listed
// follow, so the cells hold 2, 1 and 3. Screens that exist are moved and keep their entity; only
// monitor 2 is created.
TEST(ScreenView, AFixedSetupMovesShownScreensIntoTheGridAndAddsTheRest) {
    Workspace w;
    w.show({1, 3});
    const auto before = w.screens();
    const auto lines = w.frame({message::ActivateFixedDisplaySetup{{1, 3}, {monitor(2), monitor(1)}}});
    // Guards the slice of nine lines below. The sync and zoom-out lines are counted separately,
    // wherever they come in the output.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 9),
                ElementsAre("Activating Fixed Display Setup: (1, 3)",
                            "Initial Rendering Monitors: " +
                                common_skf::debug_form(std::vector{monitor(2), monitor(1)}),
                            "Adding existing monitor 3 to grid arrangement",
                            "Arranging 3 monitors in 1x3 grid",
                            "Creating new monitor 2 at grid position (1.5, -0)", kSize,
                            "Rearranging existing monitor 1 to grid position (6.1, -0)",
                            "Rearranging existing monitor 3 to grid position (10.7, -0)",
                            "Grid setup completed with 3 monitors"));
    // One sync and one zoom-out after the whole grid.
    EXPECT_EQ(count(lines, "Syncing display positions"), 1u);
    EXPECT_EQ(count(lines, "Zooming out camera"), 1u);

    const auto shown = w.screens();
    ASSERT_EQ(shown.size(), 3u);
    // Same entities as before the setup, so moving into a grid is not a replacement as a second
    // activation is.
    EXPECT_EQ(shown[0].entity, before[0].entity);
    EXPECT_EQ(shown[1].entity, before[1].entity);
    // With three columns the grid bends around the viewer. Flat columns would stand at 0, 6.1 and
    // 12.2; the outer two are drawn in by 1.5 to 1.5 and 10.7, and the middle one stands further
    // back, at z = -2.5 against 0.05.
    EXPECT_THAT(shown[0].transform.translation, near({6.1f, 0, -2.5f}));
    EXPECT_EQ(shown[0].transform.rotation, kScreenBaseRotation);
    EXPECT_THAT(shown[1].transform.translation, near({10.7f, 0, 0.05f}));
    EXPECT_THAT(shown[2].transform.translation, near({1.5f, 0, 0.05f}));
    // The outer columns turn their faces toward the centre.
    const glm::vec3 right_face = shown[1].transform.rotation * glm::vec3(0, 0, -1);
    // The mesh shows its face along its own -z. For the right column that direction must point
    // clearly to negative x, which is back toward the centre.
    EXPECT_LT(right_face.x, -0.5f);
}

// Up to two used columns stay flat and unturned, with steps of 6 + 0.1 = 6.1 across and 3.375 +
// 0.05 = 3.425 down. A column count of 0 acts as 1, and 5 columns for two monitors still give a
// flat row, so the shape follows the columns in use. The row count sent is 1 throughout and does
// not limit the rows made.
TEST(ScreenView, FlatGridsAndAColumnCountBelowOne) {
    const struct {
        const char* name;
        std::int32_t columns;
        std::size_t monitors;
        std::vector<glm::vec3> expected;
    } cases[] = {
        {"one row", 2, 2, {{0, 0, 0}, {6.1f, 0, 0}}},
        {"a second row", 2, 3, {{0, 0, 0}, {6.1f, 0, 0}, {0, -3.425f, 0}}},
        {"no columns: one", 0, 2, {{0, 0, 0}, {0, -3.425f, 0}}},
        {"more columns than monitors", 5, 2, {{0, 0, 0}, {6.1f, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        std::vector<RenderingWindow> monitors;
        for (std::uint32_t id = 1; id <= c.monitors; ++id) {
            monitors.push_back(monitor(id));
        }
        w.frame({message::ActivateFixedDisplaySetup{{1, c.columns}, monitors}});
        const auto shown = w.screens();
        ASSERT_EQ(shown.size(), c.expected.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_THAT(shown[i].transform.translation, near(c.expected[i]));
            EXPECT_EQ(shown[i].transform.rotation, kScreenBaseRotation);
        }
    }
}

// Transforms and monitors are paired by index. Monitor 9 can't be captured, so its entry is
// skipped without shifting the others, and monitor 3 still gets the third transform. Monitor 2 has
// no transform at the fourth place and gets no screen.
TEST(ScreenView, ASavedSetupPlacesEachCapturableMonitorAsSaved) {
    Workspace w;
    common_skf::Transform first;
    first.translation = {1, 2, 3};
    // Stored as x, y, z, w, while the glm constructor used in the check below takes w first. Both
    // describe a quarter turn about y.
    first.rotation = {0.0f, 0.7071068f, 0.0f, 0.7071068f};
    first.scale = {2, 2, 2};
    common_skf::Transform third;
    third.translation = {-4, 0, 0};
    // Sent as an app event and not as a server message, which is why the frame that handles it is
    // run with an empty list.
    w.app.send(AppEvents{"Desk", {first, {}, third}, {monitor(1), monitor(9), monitor(3), monitor(2)}});
    const auto lines = w.frame({});
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 4),
                ElementsAre("Activating Skyloom Display Setup: Desk", kSize,
                            "Monitor not found for screen capture", kSize));
    // A sync and a zoom-out for each screen made.
    EXPECT_EQ(count(lines, "Syncing display positions"), 2u);
    EXPECT_EQ(count(lines, "Zooming out camera"), 2u);

    const auto shown = w.screens();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].info.monitor.id, 1u);
    EXPECT_EQ(shown[0].transform,
              (engine::Transform{{1, 2, 3}, glm::quat(0.7071068f, 0, 0.7071068f, 0), {2, 2, 2}}));
    EXPECT_EQ(shown[1].info.monitor.id, 3u);
    EXPECT_EQ(shown[1].transform.translation, glm::vec3(-4, 0, 0));
}

// The outline follows the held entity in AppState and is drawn anew in a frame, so the test sets
// the hold by hand and reads the line vertices of the last frame.
TEST(ScreenView, TheHeldScreenIsOutlinedAlongItsEdges) {
    Workspace w;
    w.show({1, 2});
    const auto shown = w.screens();
    const auto lines_drawn = [&] { return w.renderer->last_frame.at(0).views.at(0).lines; };
    w.frame({});
    EXPECT_TRUE(lines_drawn().empty());

    auto& state = w.app.resource<AppState>();
    state.hold = ScreenHold{shown[1].entity, engine::MouseButton::left()};
    w.frame({});
    // 6 columns across a flat screen 6 wide: two strips of 6 segments and
    // the two sides.
    auto drawn = lines_drawn();
    // Two vertices per segment: two strips of 6 segments plus 2 sides make 14 segments, so 28
    // vertices.
    ASSERT_EQ(drawn.size(), 28u);
    // Converted to linear, because that is the form in which the vertices carry their colour.
    const glm::vec4 green = engine::Color::srgb_u8(0, 128, 0).to_linear();
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(),
                            [&](const engine::LineVertex& v) { return v.color == green; }));
    // The half turn puts the mesh's +y edge at the bottom.
    EXPECT_THAT(drawn.front().position, near({6.2f - 3.0f, -1.6875f, 0}));
    EXPECT_THAT(drawn.back().position, near({6.2f + 3.0f, 1.6875f, 0}));

    // The curvature is changed on the component alone, so the outline must be worked out from its
    // current value.
    w.app.world().get<VideoRendererInfo>(shown[1].entity)->curvature = 0.5f;
    w.frame({});
    drawn = lines_drawn();
    // trunc(0.5 x 6 x 10) = 30 columns; the right edge bends back by
    // R (1 - cos(pi / 4)) with R = 6 / (pi / 2), toward the camera once turned.
    ASSERT_EQ(drawn.size(), 2u * (2 * 30 + 2));
    // R = 6 / (pi / 2) = 3.8197. Half the bend is pi / 4, so the edge lies R x sin(pi / 4) =
    // 2.700949 to the side and R x (1 - cos(pi / 4)) = 1.118770 forward.
    EXPECT_THAT(drawn.back().position, near({6.2f + 2.700949f, 1.6875f, 1.118770f}));

    // The test never resets the hold itself. After the removal and one more frame nothing may be
    // drawn for the entity that is gone.
    w.frame({message::Deactivate{monitor(2)}});
    w.frame({});
    EXPECT_TRUE(lines_drawn().empty());
}

// Triggers the press directly on the entity, without picking. A press is ignored while display
// control is off; when it is on, the hold records the screen and the button, and a press on
// another screen replaces a hold that is still set.
TEST(ScreenView, PressingAScreenHoldsItWhileDisplayControlIsOn) {
    Workspace w;
    w.show({1, 2});
    const auto shown = w.screens();
    auto& state = w.app.resource<AppState>();
    const auto press = [&](engine::Entity e) {
        w.app.world().trigger(e, engine::Pressed{engine::MouseButton::right(), w.window, {}, {}});
    };
    state.display_control_enabled = false;
    press(shown[0].entity);
    EXPECT_FALSE(state.hold.has_value());
    state.display_control_enabled = true;
    press(shown[0].entity);
    EXPECT_EQ(state.hold, (ScreenHold{shown[0].entity, engine::MouseButton::right()}));
    press(shown[1].entity);
    EXPECT_EQ(state.hold, (ScreenHold{shown[1].entity, engine::MouseButton::right()}));
}

// A click maps its place on the screen to the same fraction of the monitor, then adds the
// monitor's desktop position and subtracts the desktop's origin. Presses of up to 200 ms count as
// clicks. A click that misses the screen's surface falls back to the monitor's centre.
TEST(ScreenView, AShortClickMovesThePointerToTheMatchingDesktopPixel) {
    const struct {
        const char* name;
        std::chrono::milliseconds held;
        glm::vec2 at;
        std::int32_t monitor_x;
        platform::DesktopPoint origin;
        bool monitor_listed;
        bool move_fails;
        std::vector<platform::DesktopPoint> moves;
        std::vector<std::string> lines;
    } cases[] = {
        {"the centre, held 200 ms", std::chrono::milliseconds(200), {640, 360}, 1920, {}, true,
         false, {{2880, 540}}, {}},
        {"held 201 ms", std::chrono::milliseconds(201), {640, 360}, 1920, {}, true, false, {},
         {"Ignore click, duration too long: 201 ms"}},
        {"three quarters across", std::chrono::milliseconds(50), {900.74f, 360}, 1920, {}, true,
         false, {{1920 + 1440, 540}}, {}},
        {"beside the screen: its monitor's centre", std::chrono::milliseconds(50), {5, 5}, 1920,
         {}, true, false, {{2880, 540}}, {"Center position 2880 540"}},
        {"the virtual desktop's left edge", std::chrono::milliseconds(50), {640, 360}, -1920,
         {-1920, 0}, true, false, {{960, 540}}, {}},
        {"a monitor gone from the desktop", std::chrono::milliseconds(50), {640, 360}, 1920, {},
         false, false, {}, {}},
        {"a failed move", std::chrono::milliseconds(50), {640, 360}, 1920, {}, true, true,
         {{2880, 540}}, {"Error: no pointer here"}},
    };
    // For 900.74 pixels: the view shows 2.071 units above its centre at distance 5, over 360
    // pixels, so 260.74 pixels right of centre is 1.5 units. On a screen 6 wide that is three
    // quarters across, and 0.75 x 1920 = 1440.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        w.show({1});
        // Changed after the screen was made, so the expected moves show that the desktop is asked
        // at the time of the click and the position stored with the screen is not used.
        w.desktop_monitors[0].x = c.monitor_x;
        if (!c.monitor_listed) {
            w.desktop_monitors.erase(w.desktop_monitors.begin());
        }
        // With the monitor at x = -1920 and the origin also there, the centre is -960 on the
        // desktop and -960 + 1920 = 960 from its left edge.
        w.pointer.set_origin(c.origin);
        if (c.move_fails) {
            // The fake records the move even when it is told to fail, so this case expects a move
            // and an error line.
            w.pointer.set_failure(platform::PlatformError{"no pointer here"});
        }
        common_skf::CapturedLogs logs;
        // The event is triggered outside frame(), which would otherwise clear the lines of the
        // last activation.
        w.lines.clear();
        w.app.world().trigger(w.screens().at(0).entity,
                              engine::Click{engine::MouseButton::middle(), w.window, c.at, {},
                                            std::chrono::nanoseconds(c.held)});
        EXPECT_EQ(w.lines, c.lines);
        ASSERT_EQ(w.pointer.moves().size(), c.moves.size());
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            // One pixel of tolerance in x, because the three quarters case starts from a window
            // position rounded to two decimals.
            EXPECT_NEAR(w.pointer.moves()[i].x, c.moves[i].x, 1);
            EXPECT_EQ(w.pointer.moves()[i].y, c.moves[i].y);
        }
        if (!c.monitor_listed) {
            EXPECT_THAT(logs.records(),
                        Contains(common_skf::CapturedLog{common_skf::LogLevel::Error,
                                                         "skyloom::plugins::screen_view",
                                                         "Monitor not found: 1"}));
        }
    }
}

// Goes the whole way from window events through mesh picking to the press and click handlers,
// where the two tests before this one trigger those events by hand.
TEST(ScreenView, AClickThroughTheWindowHoldsTheScreenAndMovesThePointer) {
    Workspace w;
    w.show({1});
    w.frame({});  // the new screen's global transform and box
    // The press and the release each get a frame of their own.
    const auto button = [&](bool pressed) {
        w.window_backend->push(
            engine::window_event::MouseButtonChanged{w.window, engine::MouseButton::left(), pressed});
        w.frame({});
    };
    // Queued without a frame, so it is handled together with the press and ahead of it; the press
    // then picks what lies under the window's centre.
    w.window_backend->push(engine::window_event::CursorMoved{w.window, glm::dvec2(640, 360)});
    button(true);
    button(false);
    // The release does not end the hold within these frames, and the same short click has also
    // moved the pointer to the centre of monitor 1.
    EXPECT_EQ(w.app.resource<AppState>().hold,
              (ScreenHold{w.screens().at(0).entity, engine::MouseButton::left()}));
    EXPECT_EQ(w.pointer.moves(), (std::vector<platform::DesktopPoint>{{2880, 540}}));
}

}  // namespace
}  // namespace skyloom
