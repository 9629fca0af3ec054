// The socket service and a real workspace program end to end, on the
// multi-monitor X fixture: the library reached only through its entries,
// skyloom started with the glasses' monitor RIGHT and LEFT listed but not
// shown, then commanded over the socket and watched on the screen.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "socket_service_calls.hpp"
#include "started_program.hpp"
#include "test_support/child_process.hpp"
#include "x11_desktop.hpp"
#include "ui_caller.hpp"
#include "ui_process.hpp"
#include "ui_wire.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the workspace may take to answer: its frames are slow on a busy
// machine and in the ThreadSanitizer tree.
constexpr std::chrono::seconds kAnswerWait = 30s;

// The workspace's run, made in main so that its folders are this process's
// runtime folder before any thread starts.
skyloom::StartedProgram* workspace = nullptr;

using skyloom::desktop::kClear;
using skyloom::desktop::Rgb;
constexpr Rgb kRed{220, 40, 40}, kGreen{40, 200, 60}, kBlue{40, 80, 220}, kYellow{240, 220, 40};

struct Spot {
    int x, y;  // in RIGHT
    Rgb colour;
    const char* what;
};

// The spots of RIGHT that do not show their colour within 12 per channel,
// named.
std::vector<std::string> wrong_spots(const std::vector<Spot>& spots) {
    std::vector<std::string> wrong;
    for (const Spot& spot : spots) {
        const auto seen =
            skyloom::desktop::root_pixels(skyloom::desktop::kRightX + spot.x, spot.y, 1, 1);
        if (!seen || !skyloom::desktop::near(seen->front(), spot.colour)) {
            wrong.push_back(std::string(spot.what) + " " +
                            (seen ? skyloom::desktop::text(seen->front()) : "(unread)"));
        }
    }
    return wrong;
}

// Waits up to `wait` for every spot to show its colour; what is wrong at the end.
std::vector<std::string> await_spots(const std::vector<Spot>& spots, std::chrono::seconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    auto wrong = wrong_spots(spots);
    while (!wrong.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        wrong = wrong_spots(spots);
    }
    return wrong;
}

const std::vector<Spot> kCorners = {{20, 20, kClear, "top left corner"},
                                    {1900, 20, kClear, "top right corner"},
                                    {20, 1060, kClear, "bottom left corner"},
                                    {1900, 1060, kClear, "bottom right corner"}};

common_skf::RenderingWindow monitor_named(const std::string& name) {
    const auto listed = common_skf::get_rendering_windows();
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const auto& m) { return m.name == name; });
    if (it == listed.end()) {
        ADD_FAILURE() << "no monitor " << name;
        return {};
    }
    return *it;
}

// Subscribes `stream` and starts the service, until its socket is there.
template <typename OnService>
void start_serving(const OnService& on_service, std::int64_t stream) {
    ASSERT_EQ(call(kClientMessages, on_service().sink(stream)), wire("00"));
    ASSERT_EQ(call(kStart, on_service()), wire("00"));
    const fs::path socket = workspace->folder() / "luskoxr.sock";
    for (int i = 0; i < 500 && !fs::is_socket(socket); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::is_socket(socket));
}

TEST(SocketServiceWithAWorkspace, CommandsReachTheWorkspaceAndItsAnswersTheStream) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    const common_skf::RenderingWindow right = monitor_named("RIGHT");
    const common_skf::RenderingWindow left = monitor_named("LEFT");

    const std::uint64_t service = make(kNew);
    const auto on_service = [&] {
        retain(UiHandle::SocketService, service);
        return on(service);
    };
    const std::int64_t stream = new_port();
    ASSERT_NO_FATAL_FAILURE(start_serving(on_service, stream));

    // LEFT listed but not shown: an empty list would show RIGHT itself.
    common_skf::CliArgs args;
    args.monitor = right;
    common_skf::RenderingWindow hidden = left;
    hidden.properties.enabled = false;
    args.initial_rendering_monitors = {hidden};
    const auto cli = common_skf::cli_args_stringify(args);
    ASSERT_TRUE(cli);
    const auto painted = ::test_support::command_output(
        {SKYLOOM_DEMO_HELPER_PROGRAM, "paint-root", "quadrants"}, skyloom::desktop::kCommandLimit);
    ASSERT_TRUE(painted) << painted.error();
    workspace->start(SKYLOOM_PROGRAM, {"--json", *cli});

    // It connects in its first frame.
    EXPECT_EQ(next_item(stream, 60s), wire("00 02000000")) << workspace->output();
    ASSERT_EQ(call(kSendEvent, on_service().put(kPing)), wire("00"));
    EXPECT_EQ(next_item(stream, kAnswerWait), wire("00 01000000")) << workspace->output();

    ASSERT_TRUE(workspace->wait_for_output("Pipelines is ready", 60s)) << workspace->output();
    std::vector<Spot> nothing_shown = kCorners;
    nothing_shown.push_back({960, 540, kClear, "middle"});
    EXPECT_EQ(await_spots(nothing_shown, 5s), std::vector<std::string>{});

    ASSERT_EQ(call(kSendEvent, on_service().put(kActivate).rendering_window(left)), wire("00"));
    EXPECT_TRUE(workspace->wait_for_output("Activating Monitor: ", kAnswerWait))
        << workspace->output();
    std::vector<Spot> left_shown = kCorners;
    left_shown.push_back({569, 320, kRed, "top left quadrant"});
    left_shown.push_back({1351, 320, kGreen, "top right quadrant"});
    left_shown.push_back({569, 760, kYellow, "bottom left quadrant"});
    left_shown.push_back({1351, 760, kBlue, "bottom right quadrant"});
    EXPECT_EQ(await_spots(left_shown, kAnswerWait), std::vector<std::string>{});

    ASSERT_EQ(call(kSendEvent, on_service().put(kExit)), wire("00"));
    EXPECT_EQ(workspace->wait_exit(kAnswerWait), std::optional<int>(0)) << workspace->output();
    EXPECT_EQ(next_item(stream), wire("00 03000000"));

    ASSERT_EQ(call(kStop, on_service()), wire("00"));
    EXPECT_EQ(error_text(next_item(stream)), "Server shutdown");
    EXPECT_EQ(call(kIsRunning, on_service()), wire("00 00"));
    release(UiHandle::SocketService, service);
    EXPECT_EQ(next_item(stream), wire("02"));
}

// A workspace frozen with events unread, then killed: its connection is
// reset, and the stream says it is gone.
TEST(SocketServiceWithAWorkspace, AWorkspaceStoppedThenKilledWithEventsUnreadIsDisconnected) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    const std::uint64_t service = make(kNew);
    const auto on_service = [&] {
        retain(UiHandle::SocketService, service);
        return on(service);
    };
    const std::int64_t stream = new_port();
    ASSERT_NO_FATAL_FAILURE(start_serving(on_service, stream));
    const fs::path socket = workspace->folder() / "luskoxr.sock";

    // A run of its own, whose runtime folder leads to this process's socket.
    skyloom::StartedProgram killed;
    fs::create_symlink(socket, killed.folder() / "luskoxr.sock");
    common_skf::CliArgs args;
    args.monitor = monitor_named("RIGHT");
    const auto cli = common_skf::cli_args_stringify(args);
    ASSERT_TRUE(cli);
    killed.start(SKYLOOM_PROGRAM, {"--json", *cli});
    ASSERT_EQ(next_item(stream, 60s), wire("00 02000000")) << killed.output();
    ASSERT_EQ(call(kSendEvent, on_service().put(kPing)), wire("00"));
    ASSERT_EQ(next_item(stream, 10s), wire("00 01000000")) << killed.output();

    ASSERT_EQ(::kill(killed.pid(), SIGSTOP), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(call(kSendEvent, on_service().put(kPing)), wire("00"));
    }
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(next_item(stream, 10s), wire("00 03000000"));
    EXPECT_EQ(killed.wait_exit(5s), std::optional<int>(128 + SIGKILL));

    ASSERT_EQ(call(kStop, on_service()), wire("00"));
    EXPECT_EQ(error_text(next_item(stream)), "Server shutdown");
    release(UiHandle::SocketService, service);
    EXPECT_EQ(next_item(stream), wire("02"));
}

}  // namespace
}  // namespace luskoxr_native::test_support

int main(int argc, char** argv) {
    using namespace luskoxr_native::test_support;
    // Before any thread starts: the library serves where the workspace looks.
    workspace = new skyloom::StartedProgram;
    ::setenv("XDG_RUNTIME_DIR", workspace->folder().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", workspace->folder().c_str(), 1);
    const int status = run_ui_tests(argc, argv);
    delete workspace;
    end_ui_process(status);
}
