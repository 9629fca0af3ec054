// The shell link against a small server of the test's own on the real
// message socket, in a temporary runtime folder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ar_bridge/fusion_command.hpp"
#include "common_skf/captured_lines.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "engine/app.hpp"
#include "engine/window/fake_window_backend.hpp"
#include "headless_window_plugin.hpp"
#include "platform/fake/fake_monitor_enumeration.hpp"
#include "platform/message_listener.hpp"
#include "plugins/ui_connector_plugin.hpp"
#include "started_program.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;
using ipc_messages::ClientMessage;
using ipc_messages::ServerMessage;
namespace client = ipc_messages::client_message;
namespace server = ipc_messages::server_message;

// Upper limit for waits on the socket thread or the other end. The waits end as soon as their
// condition holds, so a long limit costs time just when something fails.
constexpr auto kPatience = 10s;

// Joins an app running the plugin to a server end held by the test. The usual order is listen(),
// build(), one update() to start the connection, then accept(); calling listen() later plays a
// server that starts late. From then on client_ speaks for the server, frames_until() lets the app
// react, and printed() tells what it logged.
class ShellLinkTest : public ::testing::Test {
  protected:
    /// A connected socket thread would print into the next test's lines: the
    /// server ends the link and waits for the thread to end.
    void TearDown() override {
        // Empty when the test never accepted a connection or closed it itself; then there is
        // nothing to wait for.
        if (client_) {
            client_.reset();
            const auto until = std::chrono::steady_clock::now() + kPatience;
            // The thread's closing line is the sign that it is done. The time limit keeps a
            // missing line from hanging the run.
            while (printed("Disconnected from UI socket.") == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(5ms);
            }
        }
    }

    void build(bool started_from_shell = true) {
        // Each update() moves the app's clock on by 100 ms whatever the real time, so delays can
        // be counted in frames: 2 seconds are 20 updates.
        app_.set_manual_clock(100ms);
        common_skf::CliArgs cli;
        if (started_from_shell) {
            // A default monitor is enough to turn the link on. Without one the plugin never tries
            // to connect, which the ShellLinkOff test relies on.
            cli.monitor = common_skf::RenderingWindow{};
        }
        app_.insert_resource(std::move(cli)).add_event<ar_bridge::FusionCommand>();
        app_.add_plugin(UiConnectorPlugin{folders_});
    }

    // The socket name comes from the same folders_ that build() gives the plugin, so both ends
    // meet in this test's temporary folder and not at a running desktop's socket.
    platform::MessageListener listen() {
        auto listener = platform::MessageListener::listen(*common_skf::local_socket_name(folders_));
        EXPECT_TRUE(listener) << listener.error().message;
        return std::move(*listener);
    }

    /// The workspace's connection, in client_.
    bool accept(platform::MessageListener& listener) {
        auto client = listener.accept(kPatience);
        // Two layers are tested: the accept itself may fail, or it may succeed without a client
        // having come in time.
        if (!client || !*client) {
            ADD_FAILURE() << "the workspace did not connect";
            return false;
        }
        client_.emplace(std::move(**client));
        return true;
    }

    /// Steps frames, a little apart, until the condition holds.
    bool frames_until(const std::function<bool()>& condition) {
        // Measured on the real clock, because the app's clock is manual and the socket thread
        // works in real time.
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            // The frame comes before the test of the condition, so at least one frame runs, and a
            // condition that sends something has it handled in the next frame.
            app_.update();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Counts lines equal to the whole text; a line that merely contains it does not count.
    std::size_t printed(std::string_view line) const {
        const auto out = lines_.out();
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), line));
    }
    // For lines whose end varies, such as a system error text, or is too long to spell out.
    bool printed_start(std::string_view start) const {
        const auto out = lines_.out();
        return std::any_of(out.begin(), out.end(),
                           [&](const std::string& l) { return l.starts_with(start); });
    }

    LocalSocket& socket() { return app_.resource<LocalSocket>(); }
    // Returns a copy made while the mutex is held, so the caller can look at it without the lock.
    std::vector<ClientMessage> pending() {
        const std::lock_guard lock(socket().pending_messages->mutex);
        return socket().pending_messages->items;
    }

    // The order of the members matters: folders_ takes its path from temp_, and destruction runs
    // backwards, so the app goes before the line capture and the folder it uses.
    test_support::TempFolder temp_;
    platform::AppDataFolders folders_{[dir = temp_.path().string()](const std::string& name) {
        return name == "XDG_RUNTIME_DIR" ? std::optional(dir) : std::nullopt;
    }};
    common_skf::CapturedLines lines_;
    engine::App app_;
    // Filled by accept(). TearDown() takes a value here to mean that a connection is still to be
    // ended.
    std::optional<ServerEnd> client_;
};

TEST_F(ShellLinkTest, ConnectsInTheFirstFrameAndAnswersEachPing) {
    auto listener = listen();
    build();
    app_.update();
    EXPECT_EQ(printed("Attempting to connect to UI socket..."), 1u);
    ASSERT_TRUE(accept(listener));
    auto& client = client_;
    for (int i = 0; i < 3; ++i) {
        client->send(server::Ping{});
    }
    std::vector<std::string> answers;
    EXPECT_TRUE(frames_until([&] {
        // Takes out what has arrived without waiting; an empty result means nothing is there yet
        // and the next frame runs.
        while (auto m = client->next()) {
            answers.push_back(*m);
        }
        return answers.size() >= 3;
    }));
    // Ten more frames and a short wait give a surplus answer the chance to show up, which stopping
    // at three would hide.
    for (int i = 0; i < 10; ++i) {
        app_.update();
    }
    if (auto extra = client->next(50ms)) {
        answers.push_back(*extra);
    }
    EXPECT_EQ(answers, std::vector<std::string>(3, "Pong"));
    EXPECT_EQ(printed("Successfully connected to UI socket."), 1u);
    EXPECT_EQ(printed("Got message: Ping"), 3u);
    EXPECT_EQ(printed("Attempting to connect to UI socket..."), 1u);
}

// Parked messages must survive a failed connection, lose their repeats, and reach the server ahead
// of anything sent after the connection.
TEST_F(ShellLinkTest, MessagesWaitForALateServerAndGoFirstInOrder) {
    build();
    app_.update();
    // No server yet. Once the failed thread has closed its channel, a hand-over
    // fails; until then what was handed over waits in the pending list too.
    ASSERT_TRUE(frames_until([&] {
        // Sending in each round is what brings the failure to light: the sender is dropped when a
        // hand-over fails, not when the thread ends.
        app_.send(ClientMessage{client::BringAppToCurrentDisplay{}});
        return !socket().sender.has_value();
    }));
    EXPECT_TRUE(printed_start("Failed to connect to socket: "));
    EXPECT_EQ(printed("Failed to send message to socket: SendError(..)"), 1u);
    for (ClientMessage m : std::vector<ClientMessage>{
             client::BringAppToCurrentDisplay{}, client::AddDisplay{1920, 1080},
             client::AddDisplay{1920, 1080}, client::AddDisplay{1920, 1200},
             client::CalibrationStarted{}, client::CalibrationStarted{}}) {
        app_.send(m);
    }
    // The socket exists from here on, so the first attempt had nothing to connect to and the
    // second one has.
    auto listener = listen();

    // The retry comes after 2 seconds of disconnected time: 20 frames of 100 ms.
    for (int i = 1; i < 20; ++i) {
        // These 19 frames add up to 1.9 seconds, just short of the retry; the single update after
        // the check makes it 2.0.
        app_.update();
    }
    EXPECT_EQ(printed("Attempting to connect to UI socket..."), 1u);
    app_.update();
    EXPECT_EQ(printed("Attempting to connect to UI socket..."), 2u);
    // One line for each of the four distinct messages. Repeats of a message already parked print
    // nothing.
    EXPECT_EQ(printed("Socket is not connected, adding message to pending messages"), 4u);

    ASSERT_TRUE(accept(listener));
    auto& client = client_;
    std::vector<std::string> received;
    while (auto m = client->next(1s)) {
        received.push_back(*m);
        // Stops at the fourth message, since asking for a fifth would just use up another second.
        if (received.size() == 4) {
            break;
        }
    }
    // Sent over the live link, so it must arrive behind the four that were parked.
    app_.send(ClientMessage{client::RemoveAllDisplays{}});
    app_.update();
    if (auto m = client->next(kPatience)) {
        received.push_back(*m);
    }
    EXPECT_EQ(received,
              (std::vector<std::string>{"BringAppToCurrentDisplay", "AddDisplay(1920.0, 1080.0)",
                                        "AddDisplay(1920.0, 1200.0)", "CalibrationStarted",
                                        "RemoveAllDisplays"}));
    EXPECT_TRUE(pending().empty());
}

// Two results differ in their id alone, which is what has to tell the monitors apart when messages
// are compared.
common_skf::RenderingWindow monitor(std::uint32_t id) {
    common_skf::RenderingWindow w;
    w.id = id;
    return w;
}

// With no monitor in the arguments the link stays off, so the pending list shows plainly which
// messages count as equal: same kind and same content.
TEST(ShellLinkOff, ParksEachDistinctMessageOnceAndNeverConnects) {
    // NaN does not equal itself, so two messages holding it are never duplicates and both are
    // parked.
    const float nan = std::nanf("");
    const struct {
        const char* name;
        std::vector<ClientMessage> sent;
        // Expected length of the list and also the number of lines printed, since a dropped repeat
        // is silent.
        std::size_t parked;
    } cases[] = {
        {"ten hotkey presses", std::vector<ClientMessage>(10, client::BringAppToCurrentDisplay{}),
         1},
        {"the same size twice",
         {client::AddDisplay{1920, 1080}, client::AddDisplay{1920, 1080}},
         1},
        {"two sizes", {client::AddDisplay{1920, 1080}, client::AddDisplay{1920, 1200}}, 2},
        {"a size that equals nothing",
         {client::AddDisplay{nan, 1080}, client::AddDisplay{nan, 1080}},
         2},
        {"two monitors removed",
         {client::RemoveDisplay{monitor(1)}, client::RemoveDisplay{monitor(2)}},
         2},
        {"one monitor removed twice, then copied",
         {client::RemoveDisplay{monitor(1)}, client::RemoveDisplay{monitor(1)},
          client::CopyDisplay{monitor(1)}},
         2},
        {"calibration started twice",
         {client::CalibrationStarted{}, client::CalibrationStarted{}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempFolder temp;
        common_skf::CapturedLines lines;
        engine::App app;
        app.set_manual_clock(100ms);
        app.insert_resource(common_skf::CliArgs{}).add_event<ar_bridge::FusionCommand>();
        app.add_plugin(UiConnectorPlugin{platform::AppDataFolders(
            [dir = temp.path().string()](const std::string&) { return std::optional(dir); })});
        // Spread over frames: the list outlives each frame's events.
        for (const ClientMessage& m : c.sent) {
            app.send(m);
            app.update();
        }
        // 25 frames are 2.5 seconds on the app's clock, past the 2 second retry. An attempt to
        // connect would add a line and break the comparison of the whole output below.
        for (int i = 0; i < 25; ++i) {
            app.update();
        }
        const auto& socket = app.resource<LocalSocket>();
        EXPECT_FALSE(socket.sender.has_value());
        EXPECT_EQ(socket.pending_messages->items.size(), c.parked);
        EXPECT_EQ(lines.out(),
                  std::vector<std::string>(
                      c.parked, "Socket is not connected, adding message to pending messages"));
    }
}

// A requested exit is recorded in the app but does not close the socket, so the server still finds
// its client there.
TEST_F(ShellLinkTest, ExitEndsTheProgramWhileTheLinkStaysUp) {
    auto listener = listen();
    build();
    app_.update();
    ASSERT_TRUE(accept(listener));
    client_->send(server::Exit{});
    EXPECT_TRUE(frames_until([&] { return app_.exit_requested().has_value(); }));
    EXPECT_EQ(app_.exit_requested(), engine::AppExit::success());
    EXPECT_TRUE(client_->open()) << "the socket thread still runs";
    EXPECT_EQ(printed("Disconnected from UI socket."), 0u);
}

TEST_F(ShellLinkTest, TheServerClosingEndsTheProgram) {
    auto listener = listen();
    build();
    app_.update();
    ASSERT_TRUE(accept(listener));
    // Destroying the server end closes the connection. It also leaves client_ empty, so TearDown()
    // has no thread to wait for.
    client_.reset();
    EXPECT_TRUE(frames_until([&] { return app_.exit_requested().has_value(); }));
    EXPECT_EQ(app_.exit_requested(), engine::AppExit::success());
    EXPECT_EQ(lines_.out(),
              (std::vector<std::string>{
                  "Attempting to connect to UI socket...", "Successfully connected to UI socket.",
                  "Failed to read from socket: connection closed by the server",
                  "Disconnected from UI socket."}));
}

// Two kinds of bad input are sent, text that is not JSON and JSON that is no known message. The
// ping behind them proves that reading goes on.
TEST_F(ShellLinkTest, AMessageThatDoesNotDecodeLeavesTheLinkUp) {
    auto listener = listen();
    build();
    app_.update();
    ASSERT_TRUE(accept(listener));
    auto& client = client_;
    client->send_raw("hi");
    client->send_raw(R"({"Activate":null})");
    client->send(server::Ping{});
    std::optional<std::string> answer;
    EXPECT_TRUE(frames_until([&] { return (answer = client->next()).has_value(); }));
    EXPECT_EQ(answer, "Pong");
    // The bytes are printed as decimal numbers: "hi" is 104, 105, and the second message begins
    // with {"Ac, which is 123, 34, 65, 99.
    EXPECT_EQ(printed("Got invalid message: [104, 105]"), 1u);
    EXPECT_TRUE(printed_start("Got invalid message: [123, 34, 65, 99"));
    EXPECT_EQ(app_.exit_requested(), std::nullopt);
}

/// handle_events alone: the server messages as events, without a socket.
class ServerMessageEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.set_manual_clock(16ms);
        app_.add_plugin(headless_window_plugin(
                            windows_, std::make_shared<platform::fake::FakeMonitorEnumeration>()))
            .insert_resource(common_skf::CliArgs{})
            .add_event<ar_bridge::FusionCommand>()
            .add_plugin(UiConnectorPlugin{});
        // The readers are attached once the plugins are in and before a test sends anything, so
        // they miss no event of the test.
        fusion_.attach(app_.resource<engine::Events<ar_bridge::FusionCommand>>());
        replies_.attach(app_.resource<engine::Events<ClientMessage>>());
    }

    std::vector<ar_bridge::FusionCommand> fusion_commands() {
        std::vector<ar_bridge::FusionCommand> out;
        for (auto command : fusion_.read()) {
            out.push_back(command);
        }
        return out;
    }

    // Shared with the window plugin: the tests push window events in through it and read back what
    // the app asked of the window.
    std::shared_ptr<engine::FakeWindowBackend> windows_ =
        std::make_shared<engine::FakeWindowBackend>();
    common_skf::CapturedLines lines_;
    engine::App app_;
    engine::EventReader<ar_bridge::FusionCommand> fusion_;
    engine::EventReader<ClientMessage> replies_;
};

// The target is half the resolution, 3840 / 2 = 1920 and 2160 / 2 = 1080. The scale factor of 2 is
// there to show up a result that was scaled once more.
TEST_F(ServerMessageEvents, MoveMouseToSkyloomPutsThePointerInTheWindowsMiddle) {
    engine::Window settings;
    settings.resolution = {3840, 2160};
    settings.scale_factor = 2.0F;
    const engine::Entity window = app_.world().spawn(settings, engine::PrimaryWindow{});
    app_.update();
    // Focus is taken away first, so that finding the window focused at the end is owed to the
    // message.
    windows_->push(engine::window_event::Focused{window, false});
    app_.update();

    app_.send(ServerMessage{server::MoveMouseToSkyloom{}});
    app_.update();
    const auto* fake = windows_->window(window);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->warped_to, glm::dvec2(1920, 1080));
    EXPECT_EQ(fake->focus_requests, 1);
    EXPECT_TRUE(app_.world().get<engine::Window>(window)->focused);
}

// The move fails for want of a window, yet the messages before and after it in the same frame must
// still take effect.
TEST_F(ServerMessageEvents, WithoutAWindowTheOtherMessagesOfTheFrameStillCount) {
    for (ServerMessage m : std::vector<ServerMessage>{server::Ping{}, server::MoveMouseToSkyloom{},
                                                      server::StartCalibration{}, server::Ping{},
                                                      server::ShowPopup{"hello"}}) {
        app_.send(m);
    }
    app_.update();
    app_.update();  // the Pongs reach the link's writer
    EXPECT_EQ(lines_.out(),
              (std::vector<std::string>{
                  "Cannot move the mouse to Skyloom: there is no single primary window",
                  "Server requested calibration",
                  // Both Pongs find the link off; the second equals the first.
                  "Socket is not connected, adding message to pending messages"}));
    EXPECT_EQ(fusion_commands(), std::vector{ar_bridge::FusionCommand::StartCalibration});
    // Both answers were sent as events although the pending list took just one; repeats are
    // dropped at the link, not where the ping is handled.
    EXPECT_EQ(replies_.size(), 2u);
    EXPECT_EQ(app_.exit_requested(), std::nullopt);
}

}  // namespace
}  // namespace skyloom
