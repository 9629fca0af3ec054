/*
 * Exercises the window plugin on a fake back end and a fake monitor list. Tests push window events
 * or edit components, run an update, and check both directions: what reached the components,
 * resources and events, and which requests reached the back end. Event readers are attached before
 * the update whose events they should see. The last tests check the key code names and the table
 * of X keycodes without an app.
 */
#include <functional>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include <engine/app.hpp>
#include <engine/window/fake_window_backend.hpp>
#include <engine/window/window_plugin.hpp>
#include <engine/window/x_keycode.hpp>
#include <platform/fake/fake_monitor_enumeration.hpp>

namespace engine {
namespace {

using namespace std::chrono_literals;

// A rate of 0 stands for an unknown one and must end up as no rate in the Monitor component.
platform::MonitorDescription monitor(std::uint32_t id, const char* name, int x, unsigned w,
                                     float hz = 0.0f) {
    platform::MonitorDescription d;
    d.id = id;
    d.device_name = name;
    d.x = x;
    d.width = w;
    d.height = 1080;
    d.refresh_rate = hz;
    return d;
}

// Holds the fakes and one app. Tests that need several plugin settings create their own local apps
// and share just the monitor list.
struct WindowFixture : ::testing::Test {
    std::shared_ptr<FakeWindowBackend> backend = std::make_shared<FakeWindowBackend>();
    std::shared_ptr<platform::fake::FakeMonitorEnumeration> monitors =
        std::make_shared<platform::fake::FakeMonitorEnumeration>(
            std::vector{monitor(7, "LEFT", 0, 1920), monitor(9, "RIGHT", 1920, 1920, 59.94f)});
    App app;

    // Adds the plugin once, before the first update. Without an argument no primary window is
    // opened, because the empty optional replaces the plugin's own default.
    void build(std::optional<Window> primary = std::nullopt,
               ExitCondition exit = ExitCondition::DontExit, bool close_when_requested = true) {
        app.set_manual_clock(16ms);
        WindowPlugin plugin;
        plugin.primary_window = std::move(primary);
        plugin.exit_condition = exit;
        plugin.close_when_requested = close_when_requested;
        // A zero interval lets each update list the monitors again, so a changed list shows up at
        // the next one.
        plugin.monitor_poll_interval = 0ns;
        plugin.backend = backend;
        plugin.monitors = monitors;
        app.add_plugin(plugin);
    }

    std::vector<Entity> monitor_entities() {
        std::vector<Entity> out;
        for (auto [e, m] : Query<Entity, const Monitor&>(app.world())) {
            out.push_back(e);
        }
        return out;
    }
};

TEST_F(WindowFixture, MonitorsAreSpawnedInOrderAndFollowTheDesktop) {
    build();
    EventReader<MonitorAdded> added;
    EventReader<MonitorRemoved> removed;
    // Attached before the first update, so that the events for the monitors found at start-up are
    // seen.
    added.attach(app.resource<Events<MonitorAdded>>());
    removed.attach(app.resource<Events<MonitorRemoved>>());
    app.update();

    const auto entities = monitor_entities();
    ASSERT_EQ(entities.size(), 2u);
    std::vector<Entity> added_now;
    for (const auto& a : added.read()) {
        added_now.push_back(a.monitor);
    }
    // Equal vectors show that the events come in the order in which the monitors are listed.
    EXPECT_EQ(added_now, entities);
    const Monitor& right = *app.world().get<Monitor>(entities[1]);
    EXPECT_EQ(right.name, "RIGHT");
    EXPECT_EQ(right.id, 9u);
    EXPECT_EQ(right.physical_position, glm::ivec2(1920, 0));
    EXPECT_EQ(right.physical_size, glm::uvec2(1920, 1080));
    // 59.94 Hz is stored as 59,940 millihertz, so the fraction survives in an integer.
    EXPECT_EQ(right.refresh_rate_millihertz, 59940u);
    EXPECT_EQ(app.world().get<Monitor>(entities[0])->refresh_rate_millihertz, std::nullopt);

    // RIGHT goes, LEFT moves, a new one comes.
    monitors->set_monitors({monitor(7, "LEFT", 100, 1920), monitor(11, "", 4000, 800)});
    // Monitors are matched by id: 7 keeps its entity and just gets its new position, 9 is
    // despawned, and 11 gets a new entity.
    app.update();
    std::vector<Entity> gone;
    for (const auto& r : removed.read()) {
        gone.push_back(r.monitor);
    }
    EXPECT_EQ(gone, std::vector{entities[1]});
    EXPECT_FALSE(app.world().contains(entities[1]));
    EXPECT_EQ(app.world().get<Monitor>(entities[0])->physical_position.x, 100);
    const auto now = monitor_entities();
    ASSERT_EQ(now.size(), 2u);
    // An empty device name becomes no name.
    EXPECT_EQ(app.world().get<Monitor>(now[1])->name, std::nullopt);
    // The earlier events were read above, so one remains, for the monitor with id 11. The move of
    // the left one is no addition.
    EXPECT_EQ(added.size(), 1u);

    // A failed listing keeps what is known.
    monitors->set_failure(platform::PlatformError{"gone"});
    // If a failure counted as an empty list, both monitors would be despawned here.
    app.update();
    EXPECT_EQ(monitor_entities().size(), 2u);
}

TEST_F(WindowFixture, SyncOpensChangesAndClosesWindows) {
    Window main;
    main.title = "Main";
    build(main);
    app.update();
    const auto primary = Query<Entity, With<PrimaryWindow>>(app.world()).single();
    ASSERT_TRUE(primary);
    const auto* fake = backend->window(*primary);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->request.title, "Main");
    EXPECT_EQ(fake->request.size, glm::uvec2(1280, 720));
    // No position was asked for, so the request names no monitor area to centre on.
    EXPECT_FALSE(fake->request.center_on);
    EXPECT_EQ(fake->request.cursor, CursorIcon::Pointer);

    const Entity right = monitor_entities()[1];
    // Edits go straight to the component; the next update compares and passes them on.
    Window& w = *app.world().get<Window>(*primary);
    w.position = WindowPosition::centered(right);
    w.level = WindowLevel::AlwaysOnTop;
    w.resizable = false;
    app.world().insert(*primary, CursorIcon::Move);
    app.update();
    // The pointer is fetched again after the update and not carried across it.
    fake = backend->window(*primary);
    // Position, level, resizing and cursor changed in one frame, yet they reach the back end as a
    // single update.
    EXPECT_EQ(fake->updates, 1);
    EXPECT_EQ(fake->request.center_on, (DesktopRect{{1920, 0}, {1920, 1080}}));
    EXPECT_TRUE(fake->request.always_on_top);
    EXPECT_FALSE(fake->request.resizable);
    EXPECT_EQ(fake->request.cursor, CursorIcon::Move);
    // Centred on the right monitor: 1920 + (1920 - 1280) / 2 = 2240 and (1080 - 720) / 2 = 180.
    EXPECT_EQ(backend->geometry(*primary), (DesktopRect{{2240, 180}, {1280, 720}}));

    app.world().get<Window>(*primary)->mode = WindowMode::borderless_fullscreen(right);
    app.update();
    EXPECT_EQ(backend->window(*primary)->request.borderless,
              (DesktopRect{{1920, 0}, {1920, 1080}}));
    app.update();  // nothing changed: no call
    // The combined edit and the switch to fullscreen make two; the idle frame adds none.
    EXPECT_EQ(backend->window(*primary)->updates, 2);

    // Despawning the entity is how a window is closed; the sync then destroys its counterpart in
    // the back end.
    app.world().despawn(*primary);
    app.update();
    EXPECT_EQ(backend->windows().size(), 0u);
    EXPECT_EQ(backend->calls().back(), "destroy " + to_string(*primary));
}

TEST_F(WindowFixture, BackEndReportsReachTheComponentWithoutEcho) {
    build(Window{});
    app.update();
    const Entity e = *Query<Entity, With<PrimaryWindow>>(app.world()).single();
    // These changes come from the back end, so the plugin has to write them into the component
    // without taking them for requests of the program.
    backend->push(window_event::Resized{e, {1920, 1080}});
    backend->push(window_event::Focused{e, false});
    backend->push(window_event::ScaleFactorChanged{e, 2.0f});
    backend->push(window_event::CursorMoved{e, glm::dvec2{10.0, 20.0}});
    app.update();
    const Window& w = *app.world().get<Window>(e);
    EXPECT_EQ(w.resolution, glm::uvec2(1920, 1080));
    EXPECT_FALSE(w.focused);
    // Logical size is the resolution divided by the scale factor: 1920 / 2 by 1080 / 2.
    EXPECT_EQ(w.logical_size(), glm::vec2(960.0f, 540.0f));
    EXPECT_EQ(w.cursor_position, glm::dvec2(10.0, 20.0));
    // An echo would show here. Sending the size back could fight a user who is still dragging the
    // window, and sending the cursor back would warp the pointer.
    EXPECT_EQ(backend->window(e)->updates, 0);
    EXPECT_EQ(backend->window(e)->focus_requests, 0);
    EXPECT_FALSE(backend->window(e)->warped_to);

    // Writing focus and a cursor position asks the back end.
    app.world().get<Window>(e)->focused = true;
    // This differs from the position last reported, (10, 20), which is what makes it a request to
    // warp.
    app.world().get<Window>(e)->cursor_position = glm::dvec2{5.0, 6.0};
    app.update();
    EXPECT_EQ(backend->window(e)->focus_requests, 1);
    EXPECT_EQ(backend->window(e)->warped_to, glm::dvec2(5.0, 6.0));
    // An empty position means that the pointer left the window; the component must not keep the
    // old one.
    backend->push(window_event::CursorMoved{e, std::nullopt});
    app.update();
    EXPECT_FALSE(app.world().get<Window>(e)->cursor_position);
}

TEST_F(WindowFixture, CloseRequestSendsAnEventAndClosesWhenAsked) {
    struct Case {
        bool close_when_requested;
        bool still_open;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.close_when_requested);
        auto local_backend = std::make_shared<FakeWindowBackend>();
        // The setting is fixed when the plugin is added, so both cases need an app and a back end
        // of their own.
        App local;
        WindowPlugin plugin;
        plugin.exit_condition = ExitCondition::DontExit;
        plugin.close_when_requested = c.close_when_requested;
        plugin.backend = local_backend;
        plugin.monitors = monitors;
        local.add_plugin(plugin);
        local.update();
        const Entity e = *Query<Entity, With<PrimaryWindow>>(local.world()).single();
        EventReader<WindowCloseRequested> requests;
        // Attached after the first update and before the push, so exactly one request is expected.
        requests.attach(local.resource<Events<WindowCloseRequested>>());
        local_backend->push(window_event::CloseRequested{e});
        local.update();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.next()->window, e);
        // The event is sent in both cases. The setting decides just whether the entity, and with
        // it the back end's window, goes away.
        EXPECT_EQ(local.world().contains(e), c.still_open);
        EXPECT_EQ(local_backend->window(e) != nullptr, c.still_open);
        // The closed window was the sole one, but DontExit keeps the app running.
        EXPECT_FALSE(local.exit_requested());
    }
}

TEST_F(WindowFixture, ExitConditions) {
    struct Case {
        ExitCondition condition;
        bool close_primary;  // else the second window
        bool exits;
    };
    // Closing the primary window leaves the second one open, so OnAllClosed must not exit yet,
    // while OnPrimaryClosed must.
    const Case cases[] = {
        {ExitCondition::OnPrimaryClosed, true, true},
        {ExitCondition::OnPrimaryClosed, false, false},
        {ExitCondition::OnAllClosed, true, false},
        {ExitCondition::DontExit, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.condition));
        App local;
        WindowPlugin plugin;
        plugin.exit_condition = c.condition;
        plugin.backend = std::make_shared<FakeWindowBackend>();
        plugin.monitors = monitors;
        local.add_plugin(plugin);
        // Spawned before the first update, so both windows are open when one of them is closed.
        const Entity second = local.world().spawn(Window{});
        local.update();
        EXPECT_FALSE(local.exit_requested());
        const Entity primary = *Query<Entity, With<PrimaryWindow>>(local.world()).single();
        local.world().despawn(c.close_primary ? primary : second);
        local.update();
        EXPECT_EQ(local.exit_requested().has_value(), c.exits);
    }
    // With no window ever opened, OnAllClosed waits for one.
    App local;
    WindowPlugin plugin;
    // Without a primary window there is nothing to open, and an empty set of windows must not be
    // taken for windows that were closed.
    plugin.primary_window.reset();
    plugin.backend = std::make_shared<FakeWindowBackend>();
    plugin.monitors = monitors;
    local.add_plugin(plugin);
    local.update();
    EXPECT_FALSE(local.exit_requested());
}

TEST_F(WindowFixture, ButtonsAreJustPressedAndReleasedForOneFrame) {
    build(Window{});
    app.update();
    const Entity e = *Query<Entity, With<PrimaryWindow>>(app.world()).single();
    // The references stay in use over several updates, so the plugin has to change these resources
    // in place.
    const auto& keys = app.resource<ButtonInput<KeyCode>>();
    const auto& mouse = app.resource<ButtonInput<MouseButton>>();

    backend->push(window_event::KeyChanged{KeyCode::KeyW, true});
    backend->push(window_event::KeyChanged{KeyCode::Unidentified, true});
    backend->push(window_event::MouseButtonChanged{e, MouseButton::right(), true});
    app.update();
    EXPECT_TRUE(keys.just_pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    // Two keys went down but one is held: Unidentified can't tell keys apart and is left out.
    EXPECT_EQ(keys.get_pressed().size(), 1u);
    EXPECT_TRUE(mouse.just_pressed(MouseButton::right()));

    // No new events: the just-pressed mark lasts for one update, while the held state stays until
    // a release arrives.
    app.update();
    EXPECT_FALSE(keys.just_pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    EXPECT_TRUE(mouse.pressed(MouseButton::right()));

    backend->push(window_event::KeyChanged{KeyCode::KeyW, false});
    backend->push(window_event::MouseButtonChanged{e, MouseButton::right(), false});
    app.update();
    EXPECT_TRUE(keys.just_released(KeyCode::KeyW));
    EXPECT_FALSE(keys.pressed(KeyCode::KeyW));
    EXPECT_TRUE(mouse.just_released(MouseButton::right()));
    // The same holds for a release, whose mark is gone one update later.
    app.update();
    EXPECT_FALSE(mouse.just_released(MouseButton::right()));
}

TEST_F(WindowFixture, KeyWithoutCodeIsHeldByItsNativeCode) {
    build(Window{});
    app.update();
    const auto& keys = app.resource<ButtonInput<KeyCode>>();
    const auto& native = app.resource<ButtonInput<NativeKey>>();

    // The third value is the native code. It is the sole means of telling keys apart when the key
    // code is Unidentified.
    backend->push(window_event::KeyChanged{KeyCode::Unidentified, true, 38});
    backend->push(window_event::KeyChanged{KeyCode::KeyW, true, 25});
    app.update();
    EXPECT_TRUE(native.just_pressed(NativeKey{38}));
    // The W key came with native code 25 but isn't listed here: a key is held either by its key
    // code or by its native code, not by both.
    EXPECT_EQ(native.get_pressed(), std::vector<NativeKey>{NativeKey{38}});
    EXPECT_EQ(keys.get_pressed(), std::vector<KeyCode>{KeyCode::KeyW});
    EXPECT_FALSE(keys.pressed(KeyCode::Unidentified));

    app.update();
    EXPECT_FALSE(native.just_pressed(NativeKey{38}));
    EXPECT_TRUE(native.pressed(NativeKey{38}));

    // The release must carry the same native code, since that is what finds the held key.
    backend->push(window_event::KeyChanged{KeyCode::Unidentified, false, 38});
    app.update();
    EXPECT_TRUE(native.just_released(NativeKey{38}));
    EXPECT_FALSE(native.pressed(NativeKey{38}));
    app.update();
    EXPECT_FALSE(native.just_released(NativeKey{38}));
}

TEST_F(WindowFixture, PollSumsMotionScrollAndPassesPinchesForOneFrame) {
    using window_event::CursorMoved;
    using window_event::Pinched;
    using window_event::Scrolled;
    const auto at = [](double x, double y) { return std::optional(glm::dvec2{x, y}); };
    struct Case {
        const char* name;
        std::optional<glm::dvec2> warp;  ///< the engine's warp before the events
        // Events are built by functions because the window's entity isn't known until the case's
        // app has run.
        std::vector<std::function<WindowEvent(Entity)>> events;
        glm::vec2 motion;
        // The scroll deltas are added as they are, without converting between units: 1 + 2 lines
        // and 16 pixels give 19, labelled with the unit that came last.
        AccumulatedMouseScroll scroll;
        std::vector<float> pinches;
    };
    const auto moved = [](std::optional<glm::dvec2> p) {
        return [p](Entity e) -> WindowEvent { return CursorMoved{e, p}; };
    };
    // Marks a position the pointer has been brought to without a movement of the mouse.
    const auto caught_up = [](glm::dvec2 p) {
        return [p](Entity e) -> WindowEvent {
            return CursorMoved{.window = e, .position = p, .catch_up = true};
        };
    };
    const auto event = [](WindowEvent ev) { return [ev](Entity) { return ev; }; };
    // Motion is the sum of steps between known positions. From (100, 100) to (125, 120) gives (25,
    // 20). A leave forgets the last position, so re-entry at (900, 500) adds nothing: (4, 0) + (1,
    // 2) = (5, 2). A catch-up moves the starting point without counting: 650 - 640 = 10, then 1801
    // - 1800 = 1, together 11.
    const Case cases[] = {
        {"three moves sum from the first position",
         std::nullopt,
         {moved(at(100, 100)), moved(at(110, 95)), moved(at(130, 90)), moved(at(125, 120))},
         {25.0F, 20.0F},
         {},
         {}},
        {"a leave and re-entry add nothing",
         std::nullopt,
         {moved(at(100, 100)), moved(at(104, 100)), moved(std::nullopt), moved(at(900, 500)),
          moved(at(901, 502))},
         {5.0F, 2.0F},
         {},
         {}},
        {"a warp's echo adds nothing",
         at(640, 360),
         {moved(at(640, 360)), moved(at(650, 350))},
         {10.0F, -10.0F},
         {},
         {}},
        {"a catch-up adds nothing and the next move is measured from it",
         at(640, 360),
         {moved(at(650, 360)), caught_up({1800, 1000}), moved(at(1801, 1000))},
         {11.0F, 0.0F},
         {},
         {}},
        {"scrolls sum with the last unit",
         std::nullopt,
         {event(Scrolled{{0.0F, 1.0F}, ScrollUnit::Line}),
          event(Scrolled{{0.5F, 2.0F}, ScrollUnit::Line}),
          event(Scrolled{{0.0F, 16.0F}, ScrollUnit::Pixel})},
         {},
         {ScrollUnit::Pixel, {0.5F, 19.0F}},
         {}},
        {"pinches pass in order",
         std::nullopt,
         {event(Pinched{0.25F}), event(Pinched{-1.0F}), event(Pinched{0.5F})},
         {},
         {},
         {0.25F, -1.0F, 0.5F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App local;
        local.set_manual_clock(16ms);
        auto fake = std::make_shared<FakeWindowBackend>();
        WindowPlugin plugin;
        plugin.exit_condition = ExitCondition::DontExit;
        plugin.backend = fake;
        plugin.monitors = monitors;
        local.add_plugin(plugin);
        local.update();
        const Entity e = *Query<Entity, With<PrimaryWindow>>(local.world()).single();
        // The warp gets an update of its own, so its target is already the known position when the
        // events come.
        if (c.warp) {
            local.world().get<Window>(e)->cursor_position = c.warp;
            local.update();
            ASSERT_EQ(fake->window(e)->warped_to, c.warp);
        }
        EventReader<window_event::Pinched> pinched;
        pinched.attach(local.resource<Events<window_event::Pinched>>());
        // The events are pushed before one update, so they belong to a single frame and their sums
        // can be compared.
        for (const auto& make : c.events) {
            fake->push(make(e));
        }
        local.update();
        EXPECT_EQ(local.resource<AccumulatedMouseMotion>().delta, c.motion);
        EXPECT_EQ(local.resource<AccumulatedMouseScroll>().delta, c.scroll.delta);
        EXPECT_EQ(local.resource<AccumulatedMouseScroll>().unit, c.scroll.unit);
        std::vector<float> got;
        for (const auto& p : pinched.read()) {
            got.push_back(p.delta);
        }
        EXPECT_EQ(got, c.pinches);

        // A frame without events must reset both sums and bring no new pinches; otherwise a camera
        // driven by them would keep moving.
        local.update();
        EXPECT_EQ(local.resource<AccumulatedMouseMotion>().delta, glm::vec2(0.0F));
        EXPECT_EQ(local.resource<AccumulatedMouseScroll>().delta, glm::vec2(0.0F));
        EXPECT_TRUE(pinched.empty());
    }
}

TEST_F(WindowFixture, FailedCreateIsReportedOnceAndNotRetried) {
    // Armed before the plugin is added, because the first window is created soon after.
    backend->fail_next_create("no visual");
    build(Window{});
    app.update();
    app.update();
    // Two updates, one call: the failed window is remembered. A retry in each frame would repeat
    // the error without end.
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"create 0v1"});
    EXPECT_TRUE(backend->windows().empty());
}

TEST(KeyCodes, NamesFollowTheBindingOrder) {
    struct Case {
        KeyCode key;
        std::size_t ordinal;
        const char* name;
    };
    // The numbers pin the order of the enum. Inserting a key in the middle would shift those after
    // it and fail here, for example at F1 with 160.
    const Case cases[] = {
        {KeyCode::Unidentified, 0, "Unidentified"},
        {KeyCode::Digit1, 7, "Digit1"},
        {KeyCode::KeyA, 20, "KeyA"},
        {KeyCode::ShiftLeft, 61, "ShiftLeft"},
        {KeyCode::Space, 63, "Space"},
        {KeyCode::F1, 160, "F1"},
        {KeyCode::F35, 194, "F35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<std::size_t>(c.key), c.ordinal);
        EXPECT_EQ(key_code_name(c.key), c.name);
        EXPECT_EQ(key_code_from_name(c.name), c.key);
    }
    // Names are matched by exact case, and an unknown name gives no key.
    EXPECT_EQ(key_code_from_name("keya"), std::nullopt);
    // The trip from key to name and back covers the whole enum, so two keys that shared a name
    // would be caught.
    for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
        EXPECT_EQ(key_code_from_name(key_code_name(static_cast<KeyCode>(i))),
                  static_cast<KeyCode>(i));
    }
}

TEST(KeyCodes, XKeycodesNameThePhysicalKey) {
    // The codes stand for places on the keyboard, whatever the layout prints there: 38 is KeyA
    // even where that key types another letter. Codes without a key give Unidentified, also beyond
    // 255, so large values must not index past the table.
    const std::pair<std::uint32_t, KeyCode> cases[] = {
        {9, KeyCode::Escape},
        {10, KeyCode::Digit1},
        {19, KeyCode::Digit0},
        {26, KeyCode::KeyE},
        {36, KeyCode::Enter},
        {37, KeyCode::ControlLeft},
        {38, KeyCode::KeyA},
        {49, KeyCode::Backquote},
        {64, KeyCode::AltLeft},
        {65, KeyCode::Space},
        {94, KeyCode::IntlBackslash},
        {97, KeyCode::IntlRo},
        {100, KeyCode::Convert},
        {101, KeyCode::KanaMode},
        {104, KeyCode::NumpadEnter},
        {108, KeyCode::AltRight},
        {111, KeyCode::ArrowUp},
        {124, KeyCode::Power},
        {132, KeyCode::IntlYen},
        {133, KeyCode::SuperLeft},
        {134, KeyCode::SuperRight},
        {135, KeyCode::ContextMenu},
        {191, KeyCode::F13},
        {202, KeyCode::F24},
        {231, KeyCode::Abort},
        // No key: below the range, the linefeed, the range's end and beyond.
        {0, KeyCode::Unidentified},
        {7, KeyCode::Unidentified},
        {109, KeyCode::Unidentified},
        {255, KeyCode::Unidentified},
        {256, KeyCode::Unidentified},
        {0xffffffff, KeyCode::Unidentified},
    };
    for (const auto& [keycode, key] : cases) {
        SCOPED_TRACE(keycode);
        EXPECT_EQ(key_code_from_x_keycode(keycode), key);
    }
    // One place per key; the keypad's comma has two codes.
    std::map<KeyCode, std::uint32_t> seen;
    // 8 to 255 is the range of keycodes that X allows.
    for (std::uint32_t keycode = 8; keycode <= 255; ++keycode) {
        const KeyCode key = key_code_from_x_keycode(keycode);
        // Unidentified is skipped since many codes share it.
        if (key != KeyCode::Unidentified && key != KeyCode::NumpadComma) {
            // emplace refuses a key that is already present, so a false result means a duplicate;
            // the message then names both codes.
            EXPECT_TRUE(seen.emplace(key, keycode).second)
                << key_code_name(key) << " at " << seen[key] << " and " << keycode;
        }
    }
}

}  // namespace
}  // namespace engine
