#pragma once

// The workspace as the shell runs it: on a three-monitor X server of its own
// (LEFT and MID shown, RIGHT the glasses' monitor, no glasses), joined to a
// shell link this process serves. For the programs that drive it through
// the link: the soak, and a monitor shown again.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "bench_figures.hpp"
#include "command.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/message_listener.hpp"
#include "under_fixture.hpp"
#include "workspace_process.hpp"

namespace bench {

/// RIGHT's left edge on the fixture: each monitor is 1280x1080 on Xvfb's
/// 3840x1080 screen.
inline constexpr std::int16_t kLinkedRightX = 2560;

/// Called first by such a program: starts it again on an X server with the
/// three monitors, and returns only in that run.
inline void run_on_linked_fixture(int argc, char** argv) {
    if (std::getenv("SKF_LINKED_FIXTURE") == nullptr) {
        setenv("SKF_LINKED_FIXTURE", "1", 1);
        restart_under_fixture(
            argc, argv,
            {"LEFT:1280x1080+0+0:screen", "MID:1280x1080+1280+0", "RIGHT:1280x1080+2560+0"});
    }
}

/// The shell's end of the link: accepts the workspace, sends it messages and
/// reads away what it sends. The link stays up: the workspace ends when it
/// breaks.
class ShellEnd {
  public:
    explicit ShellEnd(platform::MessageListener listener) : listener_(std::move(listener)) {}

    /// Takes a connection waiting up to `wait` and reads away what the
    /// workspace sent; false while there is no link.
    bool serve(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        if (!client_) {
            auto accepted = listener_.accept(wait);
            if (accepted && *accepted) {
                client_.emplace(std::move(**accepted));
            }
        }
        while (client_) {
            auto got = client_->receive(std::chrono::milliseconds(0));
            if (!got || got->status == platform::ReceiveStatus::Closed) {
                client_.reset();
            } else if (got->status != platform::ReceiveStatus::Message) {
                break;
            }
        }
        return client_.has_value();
    }

    bool send(const ipc_messages::ServerMessage& message) {
        return client_ && client_->send(common_skf::to_json(message)).has_value();
    }

  private:
    platform::MessageListener listener_;
    std::optional<platform::MessageSocket> client_;
};

/// One run of the workspace on the fixture, with its link.
struct LinkedWorkspace {
    pid_t server = 0;
    /// MID as the workspace's command line names it.
    common_skf::RenderingWindow mid;
    WorkspaceRun run;
    std::optional<ShellEnd> shell;
};

/// Starts the workspace showing LEFT (captured `left_fps` times a second) and
/// MID, served its link here, and waits until it joined and its pipelines are
/// ready; false (with the reason after `program`) when it did not.
inline bool set_up(LinkedWorkspace& linked, const char* program,
                   common_skf::Fps left_fps = common_skf::Fps::F60) {
    const auto server = fixture_server();
    const auto cli_text =
        output_of({SKYLOOM_DEMO_HELPER_PROGRAM, "cli-args", "RIGHT", "LEFT", "MID"});
    if (!server || !cli_text) {
        std::fprintf(stderr, "%s: no X server of its own or no command line for the workspace\n",
                     program);
        return false;
    }
    auto cli = common_skf::cli_args_from_json(*cli_text);
    if (!cli || cli->initial_rendering_monitors.size() != 2) {
        std::fprintf(stderr, "%s: the workspace's command line does not show LEFT and MID\n",
                     program);
        return false;
    }
    cli->initial_rendering_monitors[0].properties.capture_fps = left_fps;
    linked.server = *server;
    linked.mid = cli->initial_rendering_monitors[1];
    if (!linked.run.prepare()) {
        return false;
    }
    auto listener = platform::MessageListener::listen(*common_skf::local_socket_name());
    if (!listener) {
        std::fprintf(stderr, "%s: cannot serve the link: %s\n", program,
                     listener.error().message.c_str());
        return false;
    }
    linked.shell.emplace(std::move(*listener));
    if (!linked.run.start(SKYLOOM_PROGRAM, *common_skf::cli_args_stringify(*cli))) {
        return false;
    }
    // Its start-up, however slow the machine, is not part of a measure.
    using namespace std::chrono_literals;
    if (!linked.shell->serve(60s) || !linked.run.wait_for_output("Pipelines is ready", 60s)) {
        std::fprintf(stderr, "%s: the workspace did not start and join the link:\n%s\n", program,
                     linked.run.output().c_str());
        return false;
    }
    return true;
}

}  // namespace bench
