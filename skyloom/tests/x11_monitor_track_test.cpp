// The render window on a real X server of its own from tools/xvfb-monitors
// (LEFT 1920x1080+0+0, RIGHT 1920x1080+1920+0): opened on the monitor the
// command line names and made borderless over it; the program started as the
// shell starts it, ended by a close request or by the shell's Exit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/message_listener.hpp"
#include "plugins/monitor_track.hpp"
#include "started_program.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;

// The listing is searched by name and the matching record is copied whole into the arguments. With
// no RIGHT in it, the check below fails without stopping the test, and the arguments come back
// with no monitor set.
common_skf::CliArgs on_right() {
    common_skf::CliArgs cli;
    // Ids are the server's own: take the record from the listing.
    for (auto& window : common_skf::get_rendering_windows()) {
        if (window.name == "RIGHT") {
            cli.monitor = window;
        }
    }
    EXPECT_TRUE(cli.monitor) << "the fixture's RIGHT monitor is missing";
    return cli;
}

TEST(MonitorTrackX11, TheWindowCoversTheChosenMonitorFromTheFifthFrame) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    test_support::TempFolder temp;
    engine::App app;
    app.set_manual_clock(10ms);
    engine::DefaultPlugins defaults;
    // The default plugins get no primary window, so the one the queries below find has to come
    // from MonitorTrack.
    defaults.window.primary_window.reset();
    defaults.window.exit_condition = engine::ExitCondition::DontExit;
    defaults.render.frame_limiter = false;
    app.insert_resource(AppState{})
        .insert_resource(UiState{})
        .insert_resource(common_skf::DisplaySetupStore("skyloom_display_setups",
                                                       temp.path() / "setups.json", {}, {}))
        .insert_resource(on_right())
        .add_event<AppEvents>()
        .add_event<ipc_messages::ServerMessage>()
        .add_plugin(defaults)
        .add_plugin(MonitorTrack{});

    // Asks the window back end for the rectangle instead of reading the Window component, so the
    // checks compare where the window really is. Without a primary window it gives nullopt, which
    // fails a comparison instead of dereferencing null.
    const auto geometry = [&]() -> std::optional<engine::DesktopRect> {
        const auto window =
            engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>>(app.world())
                .single();
        if (!window) {
            return std::nullopt;
        }
        return app.resource<engine::WindowBackends>().windows->geometry(*window);
    };
    for (int i = 0; i < 4; ++i) {
        app.update();
    }
    // Windowed and centred on RIGHT first.
    EXPECT_EQ(geometry(), (engine::DesktopRect{{1920 + 320, 180}, {1280, 720}}));
    // The fifth update is the one that has to cover the monitor: four frames are not enough, and a
    // sixth would hide a late switch.
    app.update();
    EXPECT_EQ(geometry(), (engine::DesktopRect{{1920, 0}, {1920, 1080}}));
    const auto window =
        engine::Query<const engine::Window&, engine::With<engine::PrimaryWindow>>(app.world())
            .single();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mode.kind, engine::WindowMode::Kind::BorderlessFullscreen);
}

/// A client of the test's own that asks windows to close as a window
/// manager's close button would.
class WindowCloser {
  public:
    // xcb_connect returns a connection object even when it fails, never null, so a failure shows
    // only through ok(). Check that before any other call: find() reads the server's setup data,
    // which a failed connection does not have.
    WindowCloser() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~WindowCloser() { xcb_disconnect(connection_); }
    // The destructor closes the connection, so a copy would close it a second time.
    WindowCloser(const WindowCloser&) = delete;
    WindowCloser& operator=(const WindowCloser&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    /// A top-level window with this title (WM_NAME), waiting up to `wait`.
    std::optional<xcb_window_t> find(const std::string& title, std::chrono::seconds wait) {
        // The program opens its window some time after it starts, so the lookup is repeated every
        // 50 ms until the deadline. A wait of zero returns nullopt without looking at all.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (auto found = find_now(title)) {
                return found;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    /// WM_PROTOCOLS with WM_DELETE_WINDOW, as ICCCM has a window manager send it.
    void request_close(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 makes the server treat the payload as 32-bit words, matching the data32 fields
        // filled below; the words left unset stay zero.
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // A reply: the event is on the server before the test waits.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

  private:
    xcb_atom_t atom(const char* name) {
        // The 0 is only_if_exists: an atom nobody has interned yet is created instead of coming
        // back as none. XCB_ATOM_NONE is therefore left for a request that failed.
        const auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::optional<xcb_window_t> find_now(const std::string& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // The tree reply lists just the root's direct children, so a window that a window manager
        // has put inside a frame would not be found. The reply is malloc'ed by xcb, hence the
        // std::free deleter.
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr),
            &std::free);
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            // The length counts 4-byte units, so up to 1024 bytes of the title are read and a
            // longer one cannot match. Any property type is accepted, since toolkits differ in how
            // they store the title.
            const auto cookie = xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_NAME,
                                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
            const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
                xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
            // The value has no terminating zero, so the string is built from its length. A window
            // destroyed since the tree was read yields a null reply and is passed over.
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                    static_cast<std::size_t>(
                                        xcb_get_property_value_length(name.get()))) == title) {
                return children[i];
            }
        }
        return std::nullopt;
    }

    xcb_connection_t* connection_;
};

/// The program started on RIGHT as the shell starts it.
class ShellStarted : public ::testing::Test {
  protected:
    void start() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
        const auto json = common_skf::cli_args_stringify(on_right());
        ASSERT_TRUE(json);
        program_.start(SKYLOOM_PROGRAM, {"--json", *json});
    }

    StartedProgram program_;
};

TEST_F(ShellStarted, ACloseRequestEndsTheProgramWithCodeZero) {
    start();
    WindowCloser closer;
    ASSERT_TRUE(closer.ok());
    const auto window = closer.find("LuskoXR", 30s);
    // Not fatal, so that the exit code and the output are still checked when no window appears.
    EXPECT_TRUE(window) << "no window titled LuskoXR";
    if (window) {
        closer.request_close(*window);
    }
    EXPECT_EQ(program_.wait_exit(60s), 0);
    const std::string seen = program_.output();
    EXPECT_NE(seen.find("Found Selected Monitor"), std::string::npos) << seen;
    // No shell serves the link here.
    EXPECT_NE(seen.find("Failed to connect to socket: "), std::string::npos) << seen;
}

TEST_F(ShellStarted, TheShellsExitEndsTheProgramWithCodeZeroWhileTheLinkRuns) {
    // Listening starts before the program does, so its attempt to connect finds a socket. The name
    // comes from the program's own folders, which makes both sides use the same one.
    auto listener =
        platform::MessageListener::listen(*common_skf::local_socket_name(program_.folders()));
    ASSERT_TRUE(listener) << listener.error().message;
    start();
    auto client = listener->accept(30s);
    ASSERT_TRUE(client && *client) << "the workspace did not connect";
    ASSERT_TRUE((*client)->send(
        common_skf::to_json(ipc_messages::ServerMessage{ipc_messages::server_message::Exit{}})));
    EXPECT_EQ(program_.wait_exit(60s), 0);
    const std::string seen = program_.output();
    EXPECT_NE(seen.find("Successfully connected to UI socket.\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Got message: Exit\n"), std::string::npos) << seen;
    // The client object lives until the test ends, so this side has not closed the link when the
    // program exits: the exit must come from the message, not from a lost connection.
    EXPECT_EQ(seen.find("Disconnected from UI socket."), std::string::npos) << seen;
}

}  // namespace
}  // namespace skyloom
