// The monitor tracking on the engine's fake window, monitor and render back
// ends: two desktop monitors, LEFT (0,0) and RIGHT (1920,0), 1920x1080 each.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/debug_form.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/gui/gui_plugin.hpp"
#include "engine/render/fake_render_backend.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/render/ui.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "headless_window_plugin.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "plugins/monitor_track.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using ipc_messages::ServerMessage;

// Gives each monitor the same size, so tests tell monitors apart by id, name and x. Fields not set
// here keep the defaults of MonitorDescription.
platform::MonitorDescription desktop_monitor(std::uint32_t id, std::string name, int x) {
    platform::MonitorDescription d;
    d.id = id;
    d.device_name = std::move(name);
    d.x = x;
    d.width = 1920;
    d.height = 1080;
    return d;
}

// The two touch: LEFT spans x 0 to 1919 and RIGHT starts at 1920. The ids 7 and 9 differ from the
// list positions 0 and 1, so code that mixed up id and index would not pass.
const platform::MonitorDescription kLeft = desktop_monitor(7, "LEFT", 0);
const platform::MonitorDescription kRight = desktop_monitor(9, "RIGHT", 1920);

// Looks up the Events<E> resource of the app, so build() calls it only after add_event has been
// called for the same type.
template <typename E>
engine::EventReader<E> reader(engine::App& app) {
    engine::EventReader<E> r;
    r.attach(app.resource<engine::Events<E>>());
    return r;
}

/// An app with the monitor tracking on the fake back ends.
class TrackedApp {
  public:
    // Call it once, before the first frame(). A default CliArgs stands for a start without a
    // chosen monitor, and a default saved setup for a store with no setups in it.
    void build(common_skf::CliArgs cli, common_skf::SkyloomDisplaySetup saved = {}) {
        // Each update advances the app's time by this fixed step, so results depend on the number
        // of frames and not on how fast the test runs.
        app_.set_manual_clock(16ms);
        engine::RenderPlugin render;
        render.frame_limiter = false;
        render.backend = renderer_;
        app_.insert_resource(AppState{})
            .insert_resource(UiState{})
            .insert_resource(common_skf::DisplaySetupStore(
                "skyloom_display_setups", temp_.path() / "setups.json", std::move(saved), {}))
            .insert_resource(std::move(cli))
            .add_event<AppEvents>()
            .add_event<ServerMessage>()
            .add_plugin(headless_window_plugin(windows_, desktop_))
            .add_plugin(render)
            .add_plugin(MonitorTrack{});
        // Attached before the first update, so the messages written in frame 1 are seen as well.
        server_messages_ = reader<ServerMessage>(app_);
        app_events_ = reader<AppEvents>(app_);
    }

    /// The desktop's record of a monitor, as the shell would pass it.
    common_skf::RenderingWindow record(const platform::MonitorDescription& monitor) {
        // The listing holds this monitor alone, so entry 0 must be its record. Going through
        // get_rendering_windows gives the tests the same form of record that they expect inside
        // Activate.
        platform::fake::FakeMonitorEnumeration listing({monitor});
        return common_skf::get_rendering_windows(listing).at(0);
    }

    // Only the monitor is chosen. The setup, the grid and the initial list stay at their defaults,
    // and the table test below fills them in per row.
    common_skf::CliArgs on(const platform::MonitorDescription& monitor) {
        common_skf::CliArgs cli;
        cli.monitor = record(monitor);
        return cli;
    }

    /// Steps one frame; returns the server messages it wrote, in debug form.
    std::vector<std::string> frame() {
        // The update comes first and the reader is drained after it, so each call returns the
        // messages of its own frame and leaves none over for the next one.
        app_.update();
        std::vector<std::string> written;
        for (const ServerMessage& m : server_messages_.read()) {
            written.push_back(common_skf::debug_form(m));
        }
        return written;
    }

    // An empty optional looks for a monitor without a name: a desktop monitor reported with the
    // name "" is found this way and not under "". The first match wins, so names should be unique
    // within a test.
    std::optional<engine::Entity> monitor_named(const std::optional<std::string>& name) {
        for (auto [e, m] : engine::Query<engine::Entity, const engine::Monitor&>(app_.world())) {
            if (m.name == name) {
                return e;
            }
        }
        return std::nullopt;
    }

    // Empty when no window is open, which is how tests check that a window is gone or was not
    // created.
    std::optional<engine::Entity> primary_window() {
        return engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>>(app_.world())
            .single();
    }

    // For use only while a primary window is open. The reference points into the world, and a
    // frame may remove the window, so ask again after frame() instead of keeping it.
    engine::Window& window() {
        const auto e = primary_window();
        EXPECT_TRUE(e);
        return *app_.world().get<engine::Window>(*e);
    }

    std::size_t count_cameras() {
        return engine::Query<const engine::Camera&>(app_.world()).count();
    }
    // Counts the overlay's root, which carries LoadingScreen. Its text is a separate child entity,
    // so tests check separately that the text has gone too.
    std::size_t count_overlays() {
        return engine::Query<engine::With<LoadingScreen>>(app_.world()).count();
    }

    // Counts over the whole life of the object, not per frame. An action done twice in one test
    // therefore shows as 2.
    std::size_t lines_equal_to(const std::string& line) const {
        const auto out = lines_.out();
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), line));
    }

    // The three back ends are shared with the app: build() hands them to the plugins, and a test
    // keeps its own pointer to push window events, change the desktop or look at what was
    // requested between frames.
    std::shared_ptr<engine::FakeWindowBackend> windows_ =
        std::make_shared<engine::FakeWindowBackend>();
    std::shared_ptr<platform::fake::FakeMonitorEnumeration> desktop_ =
        std::make_shared<platform::fake::FakeMonitorEnumeration>(std::vector{kLeft, kRight});
    std::shared_ptr<engine::FakeRenderBackend> renderer_ =
        std::make_shared<engine::FakeRenderBackend>(2);
    // Declared before app_, and members are destroyed in reverse order, so the folder with
    // setups.json and the line capture outlive the app that uses them.
    test_support::TempFolder temp_;
    common_skf::CapturedLines lines_;
    engine::App app_;
    engine::EventReader<ServerMessage> server_messages_;
    engine::EventReader<AppEvents> app_events_;
};

// Inheriting TrackedApp lets tests call its helpers directly, and every TEST_F starts with a new
// app. The table test uses TrackedApp by itself because it needs a new one for each row.
struct MonitorTrackTest : ::testing::Test, TrackedApp {};

// A single frame has to do all of this: write the message, open the window, create the camera and
// show the overlay.
TEST_F(MonitorTrackTest, OpensTheWindowCameraAndOverlayOnTheChosenMonitor) {
    build(on(kRight));
    EXPECT_EQ(frame(), std::vector<std::string>{common_skf::debug_form(
                           ServerMessage{ipc_messages::server_message::Activate{record(kRight)}})});
    // LEFT is listed first but passed over, because a monitor was chosen. The selection line
    // follows the monitor that matched.
    EXPECT_EQ(lines_.out(), (std::vector<std::string>{"Monitor: LEFT", "Monitor: RIGHT",
                                                      "Found Selected Monitor"}));

    const auto right = monitor_named("RIGHT");
    ASSERT_TRUE(right);
    const auto window_entity = primary_window();
    ASSERT_TRUE(window_entity);
    const engine::Window& w = window();
    EXPECT_EQ(w.title, "LuskoXR");
    EXPECT_EQ(w.mode, engine::WindowMode::windowed());
    // The position refers to the monitor's entity in the world, whereas the back end below
    // receives the plain desktop rectangle of that monitor.
    EXPECT_EQ(w.position, engine::WindowPosition::centered(*right));
    EXPECT_FALSE(w.resizable);
    EXPECT_EQ(w.level, engine::WindowLevel::AlwaysOnTop);
    EXPECT_EQ(*app_.world().get<MonitorRef>(*window_entity), MonitorRef{*right});
    EXPECT_EQ(*app_.world().get<engine::CursorIcon>(*window_entity), engine::CursorIcon::Pointer);
    const auto* opened = windows_->window(*window_entity);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->request.center_on, (engine::DesktopRect{{1920, 0}, {1920, 1080}}));
    // Still set after frame 1, because the switch to borderless is yet to come. The next test
    // checks that the switch clears it.
    EXPECT_EQ(app_.resource<DesiredMonitor>().monitor, right);

    const auto camera = app_.resource<AppState>().camera;
    ASSERT_TRUE(camera);
    EXPECT_EQ(count_cameras(), 1u);
    // The camera draws to this particular window entity, so a replacement window needs the target
    // set again, as the test of a returning monitor checks.
    EXPECT_EQ(app_.world().get<engine::Camera>(*camera)->target, window_entity);
    const auto& transform = *app_.world().get<engine::Transform>(*camera);
    EXPECT_EQ(transform.translation, glm::vec3(0.0F, 0.0F, 5.0F));
    // The glm::quat constructor takes w first, so this is the identity: the camera is not turned.
    EXPECT_EQ(transform.rotation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F));
    const auto& projection = *app_.world().get<engine::PerspectiveProjection>(*camera);
    // A quarter of pi, that is 45 degrees in radians.
    EXPECT_FLOAT_EQ(projection.fov, 0.785398163F);
    EXPECT_EQ(projection.near, 0.1F);
    EXPECT_EQ(projection.far, 1000.0F);
    EXPECT_TRUE(app_.world().has<InputControllableEntity>(*camera));
    EXPECT_TRUE(app_.world().has<engine::IsDefaultUiCamera>(*camera));

    const auto overlay =
        engine::Query<engine::Entity, const engine::Node&, engine::With<LoadingScreen>>(
            app_.world())
            .single();
    ASSERT_TRUE(overlay);
    const auto& [overlay_entity, node] = *overlay;
    EXPECT_EQ(node.width, engine::Val::percent(100.0F));
    EXPECT_EQ(node.height, engine::Val::percent(100.0F));
    EXPECT_EQ(node.justify_content, engine::JustifyContent::Center);
    EXPECT_EQ(node.align_items, engine::AlignItems::Center);
    // The root node fills the window and centres its content; the text itself sits on the only
    // child.
    const auto* children = app_.world().get<engine::Children>(overlay_entity);
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->entities.size(), 1u);
    EXPECT_EQ(app_.world().get<engine::Text>(children->entities[0])->text, "Loading...");
}

// Two separate counts run here: one counts frames since the window opened, the other counts frames
// in which the render pipelines are ready. They end on frames 5 and 8.
TEST_F(MonitorTrackTest, GoesBorderlessOnTheFifthFrameAndDropsTheOverlayOnTheFifthReadyOne) {
    build(on(kRight));
    // The window opens in frame 1, so that frame counts as the first of the five.
    for (int i = 1; i <= 4; ++i) {
        frame();
        EXPECT_EQ(window().mode, engine::WindowMode::windowed()) << "frame " << i;
    }
    frame();
    EXPECT_EQ(window().mode, engine::WindowMode::borderless_fullscreen(*monitor_named("RIGHT")));
    EXPECT_EQ(windows_->window(*primary_window())->request.borderless,
              (engine::DesktopRect{{1920, 0}, {1920, 1080}}));
    // The wish is used up by the switch, which is why later frames do not ask for borderless
    // again.
    EXPECT_EQ(app_.resource<DesiredMonitor>().monitor, std::nullopt);

    // Two pipelines compile over the first two renders; the extract of frame
    // 3 is the first to see none waiting, so the update of frame 4 is the
    // first ready one and that of frame 8 the fifth.
    for (int i = 6; i <= 7; ++i) {
        frame();
        EXPECT_EQ(count_overlays(), 1u) << "frame " << i;
    }
    frame();
    EXPECT_EQ(count_overlays(), 0u);
    // Removing the overlay has to take its child with it, or the text would stay on screen.
    EXPECT_TRUE(engine::Query<const engine::Text&>(app_.world()).empty());
    // Extra frames after both events, to show that each of them happens once and is not repeated
    // while its condition still holds.
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_EQ(lines_equal_to("Setting borderless"), 1u);
    EXPECT_EQ(lines_equal_to("Pipelines is ready"), 1u);
}

TEST_F(MonitorTrackTest, WithoutAChosenMonitorTakesTheFirstAndStaysWindowed) {
    // Replaces the desktop before the first frame, so the unnamed monitor is the first one the
    // tracking meets. It keeps id 7 and the place of LEFT.
    desktop_->set_monitors({desktop_monitor(7, "", 0), kRight});
    build({});
    EXPECT_EQ(frame(),
              std::vector<std::string>{common_skf::debug_form(ServerMessage{
                  ipc_messages::server_message::Activate{record(desktop_monitor(7, "", 0))}})});
    // The run ends at RIGHT: a window is open already.
    EXPECT_EQ(lines_.out(), (std::vector<std::string>{"Monitor: <no name>", "Monitor: RIGHT"}));
    const engine::Window& w = window();
    EXPECT_EQ(w.title, "LuskoXR");
    // Without a choice the window is an ordinary one: placed automatically, resizable and at the
    // normal level, unlike the window on a chosen monitor.
    EXPECT_EQ(w.position, engine::WindowPosition::automatic());
    EXPECT_TRUE(w.resizable);
    EXPECT_EQ(w.level, engine::WindowLevel::Normal);
    EXPECT_EQ(app_.world().get<MonitorRef>(*primary_window())->monitor,
              *monitor_named(std::nullopt));
    // Nine frames in all, well past the fifth, on which a window on a chosen monitor would go
    // borderless.
    for (int i = 0; i < 8; ++i) {
        frame();
    }
    EXPECT_EQ(window().mode, engine::WindowMode::windowed());
    EXPECT_EQ(app_.resource<DesiredMonitor>().monitor, std::nullopt);
}

TEST_F(MonitorTrackTest, AChosenMonitorNotOnTheDesktopOpensNothing) {
    auto cli = on(kRight);
    // Only the id is changed; name and position still are those of RIGHT. That nothing opens shows
    // that an equal name and place are not enough for a match.
    cli.monitor->id = 99;
    build(cli);
    // Six frames go one past the fifth, so a late switch or a late message would show up here too.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(frame().empty());
    }
    EXPECT_EQ(lines_.out(), (std::vector<std::string>{"Monitor: LEFT", "Monitor: RIGHT"}));
    EXPECT_FALSE(primary_window());
    EXPECT_EQ(count_cameras(), 0u);
    EXPECT_EQ(app_.resource<AppState>().camera, std::nullopt);
    // A missing monitor does not end the program; it keeps running without a window.
    EXPECT_EQ(app_.exit_requested(), std::nullopt);
}

// A record made by hand for the initial list. The ids used are 1 to 3, so none of them is a
// monitor of the fake desktop, which has 7 and 9.
common_skf::RenderingWindow initial(std::uint32_t id, bool enabled) {
    common_skf::RenderingWindow w;
    w.id = id;
    w.name = "M" + std::to_string(id);
    w.properties.enabled = enabled;
    return w;
}

// The message expected for an enabled initial monitor. It is built from the same helper as the
// input, so the fields left at their defaults agree.
std::string activate(std::uint32_t id) {
    return common_skf::debug_form(
        ServerMessage{ipc_messages::server_message::Activate{initial(id, true)}});
}

// The sources are tried in order: a saved setup, then the grid, then the initial monitors. A setup
// that is unknown or needs more monitors than there are logs an error and passes on to the next
// source.
TEST(MonitorTrack, ChoosesTheFirstScreensFromTheSetupTheGridOrTheInitialList) {
    using Frames = std::vector<std::vector<std::string>>;
    // A setup needs at least as many monitors as it has transforms, here three. Disabled ones
    // count: the second row has two enabled and one disabled, 3 in all, and is accepted; the third
    // row has 2 and is refused.
    const std::vector<common_skf::Transform> three(3);
    // The grid goes out as one message with all monitors in frame 1, unlike the initial list,
    // which sends one message per frame from frame 2 on.
    const std::string grid_of_two = common_skf::debug_form(
        ServerMessage{ipc_messages::server_message::ActivateFixedDisplaySetup{
            {2, 3}, {initial(1, true), initial(2, true)}}});
    // The messages field holds one inner list per frame, so its length also sets how many frames a
    // row runs. In the first row frame 1 is silent, frame 2 activates 1, frame 3 activates 3 and
    // frame 4 is silent again: the disabled monitor 2 does not cost a frame.
    const struct {
        const char* name;
        std::optional<std::string> setup;
        std::optional<std::pair<std::int32_t, std::int32_t>> grid;
        std::vector<common_skf::RenderingWindow> monitors;
        Frames messages;
        std::vector<std::string> lines;
        std::vector<std::string> logs;
        bool app_event;
    } cases[] = {
        {"initial monitors one per frame, the disabled one dropped",
         std::nullopt,
         std::nullopt,
         {initial(1, true), initial(2, false), initial(3, true)},
         {{}, {activate(1)}, {activate(3)}, {}},
         {},
         {},
         false},
        {"a saved setup with enough monitors wins over the grid",
         "desk",
         std::pair{2, 3},
         {initial(1, true), initial(2, true), initial(3, false)},
         {{}, {}},
         {"Skyloom Display Setup: desk", "Activated Skyloom Display Setup: desk"},
         {},
         true},
        {"too few monitors for the setup: the grid",
         "desk",
         std::pair{2, 3},
         {initial(1, true), initial(2, true)},
         {{grid_of_two}, {}},
         {"Skyloom Display Setup: desk", "Fixed Row Column: (2, 3)"},
         {"Monitor count is less than transforms count"},
         false},
        {"an unknown setup (names are exact): the initial monitors",
         "Desk",
         std::nullopt,
         {initial(1, true), initial(2, true)},
         {{}, {activate(1)}, {activate(2)}, {}},
         {"Skyloom Display Setup: Desk"},
         {"Skyloom Display Setup not found: Desk"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row and made before the app, so it holds the records of this row alone,
        // including those from build().
        common_skf::CapturedLogs logs;
        TrackedApp test;
        // The window opens on LEFT, yet no row expects an Activate for LEFT: with an initial list
        // given, the chosen monitor is not activated by itself.
        auto cli = test.on(kLeft);
        cli.skyloom_display_setup = c.setup;
        cli.fixed_row_column = c.grid;
        cli.initial_rendering_monitors = c.monitors;
        common_skf::SkyloomDisplaySetup saved;
        // Stored in lower case, while the last row asks for "Desk" and must not find it.
        saved.setups["desk"] = three;
        test.build(cli, saved);
        Frames seen;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            seen.push_back(test.frame());
        }
        EXPECT_EQ(seen, c.messages);
        std::vector<std::string> choice;
        for (const auto& line : test.lines_.out()) {
            // Leaves out the lines about finding the monitor and opening the window, which other
            // tests check. What remains tells which source was chosen.
            if (!line.starts_with("Monitor: ") && line != "Found Selected Monitor") {
                choice.push_back(line);
            }
        }
        EXPECT_EQ(choice, c.lines);
        std::vector<std::string> errors;
        for (const auto& r : logs.records()) {
            // Only records of the tracking itself count; the other plugins may log what they like.
            if (r.target == "skyloom::plugins::monitor_track") {
                EXPECT_EQ(r.level, common_skf::LogLevel::Error);
                errors.push_back(r.message);
            }
        }
        EXPECT_EQ(errors, c.logs);
        // A null pointer means that no event was written. Only the row with the accepted setup
        // expects one.
        const AppEvents* event = test.app_events_.next();
        ASSERT_EQ(event != nullptr, c.app_event);
        if (event != nullptr) {
            EXPECT_EQ(event->setup_name, "desk");
            EXPECT_EQ(event->transforms, three);
            // The event carries the whole list, the disabled monitor included, so that the
            // monitors are as many as the transforms.
            EXPECT_EQ(event->monitors, c.monitors);
            EXPECT_EQ(test.app_.resource<UiState>().layout_name, "desk");
        }
    }
}

TEST_F(MonitorTrackTest, TheCursorFollowsTheMouseButtonsWhileTheGuiWantsNoInput) {
    build(on(kLeft));
    // The window must exist first, because the button events below name its entity.
    frame();
    const engine::Entity w = *primary_window();
    // Only queues the event in the fake back end; the app sees it in the next frame().
    const auto press = [&](engine::MouseButton button, bool down) {
        windows_->push(engine::window_event::MouseButtonChanged{w, button, down});
    };
    const auto icon = [&] { return *app_.world().get<engine::CursorIcon>(w); };

    press(engine::MouseButton::right(), true);
    frame();
    EXPECT_EQ(icon(), engine::CursorIcon::Move);
    // No new event arrives in this frame, so the icon has to follow the held state of the button
    // and not just the moment of the press.
    frame();
    EXPECT_EQ(icon(), engine::CursorIcon::Move) << "held";
    press(engine::MouseButton::right(), false);
    frame();
    EXPECT_EQ(icon(), engine::CursorIcon::Pointer);
    // The change must also reach the back end's window, not only the component in the world.
    EXPECT_EQ(windows_->window(w)->request.cursor, engine::CursorIcon::Pointer);

    // Another button than the three leaves it; so does a GUI that wants the pointer.
    press(engine::MouseButton{engine::MouseButton::Kind::Back, 0}, true);
    frame();
    EXPECT_EQ(icon(), engine::CursorIcon::Pointer);
    // Middle is one of the three buttons that change the icon, so here it is the GUI's claim on
    // the pointer that keeps it as it was.
    app_.insert_resource(engine::GuiWantsInput{.wants_pointer = true});
    press(engine::MouseButton::middle(), true);
    frame();
    EXPECT_EQ(icon(), engine::CursorIcon::Pointer);
}

TEST_F(MonitorTrackTest, ACloseRequestEndsTheProgramOnce) {
    build(on(kLeft));
    frame();
    const engine::Entity w = *primary_window();
    // Attached before the request is pushed, so an exit written in the coming frame is counted.
    auto exits = reader<engine::AppExit>(app_);
    windows_->push(engine::window_event::CloseRequested{w});
    frame();
    // The size is checked before next() takes the event out. One request gives exactly one exit,
    // and the window is gone in the same frame.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(*exits.next(), engine::AppExit::success());
    EXPECT_EQ(app_.exit_requested(), engine::AppExit::success());
    EXPECT_FALSE(app_.world().contains(w));
}

TEST_F(MonitorTrackTest, AMonitorThatComesBackGetsANewWindowWithTheSameCamera) {
    build(on(kRight));
    // Eight frames bring the window past the switch on frame 5 and the end of the overlay on frame
    // 8, so whatever happens after the return is new.
    for (int i = 0; i < 8; ++i) {
        frame();
    }
    const engine::Entity first = *primary_window();
    const engine::Entity camera = *app_.resource<AppState>().camera;
    ASSERT_EQ(count_overlays(), 0u);

    desktop_->set_monitors({kLeft});
    // No new monitor appears in this frame, so the window of the lost one is removed at once.
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(lines_equal_to("Removing Window"), 1u);
    EXPECT_FALSE(app_.world().contains(first));
    EXPECT_FALSE(primary_window());
    frame();  // the frame loop goes on without a window

    desktop_->set_monitors({kLeft, kRight});
    // The returning monitor counts as new and still matches the chosen id, so a window opens
    // again. The camera exists already, so no second Activate is sent.
    EXPECT_TRUE(frame().empty()) << "the screens still exist";
    const auto second = primary_window();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    EXPECT_EQ(app_.world().get<MonitorRef>(*second)->monitor, *monitor_named("RIGHT"));
    EXPECT_EQ(count_cameras(), 1u);
    EXPECT_EQ(app_.resource<AppState>().camera, camera);
    // The camera is kept and pointed at the new window; without that it would still aim at the
    // removed one.
    EXPECT_EQ(app_.world().get<engine::Camera>(camera)->target, second);
    EXPECT_EQ(count_overlays(), 0u);
    // The frame above was the first with the new window, so the count to five starts afresh:
    // frames 2 to 4 stay windowed and the next one switches.
    for (int i = 2; i <= 4; ++i) {
        frame();
    }
    EXPECT_EQ(window().mode, engine::WindowMode::windowed());
    frame();
    EXPECT_EQ(window().mode, engine::WindowMode::borderless_fullscreen(*monitor_named("RIGHT")));
    // Once for the first window and once for the second.
    EXPECT_EQ(lines_equal_to("Setting borderless"), 2u);
}

TEST_F(MonitorTrackTest, ANewMonitorAfterTheWindowEndsTheRunAndDelaysRemovals) {
    build({});
    frame();
    const engine::Entity first = *primary_window();
    // LEFT goes and a third monitor comes in one frame: the new monitor ends
    // the run, so LEFT's window goes one frame later.
    desktop_->set_monitors({kRight, desktop_monitor(11, "THIRD", 3840)});
    // RIGHT stays, LEFT is gone and THIRD is new. Handling THIRD ends the run early because a
    // window is still open, so the window outlives its monitor by one frame.
    frame();
    EXPECT_TRUE(app_.world().contains(first));
    EXPECT_EQ(lines_equal_to("Monitor: THIRD"), 1u);
    frame();
    EXPECT_FALSE(app_.world().contains(first));
    EXPECT_EQ(lines_equal_to("Removing Window"), 1u);
    frame();
    // RIGHT and THIRD are still connected, but only a monitor that newly appears is considered for
    // a window. In the test above RIGHT had gone and come back, which made it new.
    EXPECT_FALSE(primary_window()) << "the monitors already seen are not taken again";
}

}  // namespace
}  // namespace skyloom
