#pragma once

// The workspace program as a child process of an X11 test, started as the
// shell or tools/demo starts it, and the server end of its shell link.

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/message_listener.hpp"
#include "platform/message_socket.hpp"
#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"
#include "x11_desktop.hpp"

namespace skyloom {

/// A connected client as the test server sees it.
class ServerEnd {
  public:
    explicit ServerEnd(platform::MessageSocket socket) : socket_(std::move(socket)) {}

    void send(const ipc_messages::ServerMessage& message) {
        send_raw(common_skf::to_json(message));
    }
    void send_raw(std::string_view bytes) { ASSERT_TRUE(socket_.send(bytes)); }

    /// The next message in debug form; none when nothing came in time.
    std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        auto got = socket_.receive(wait);
        if (!got || got->status != platform::ReceiveStatus::Message) {
            return std::nullopt;
        }
        auto message = common_skf::from_json<ipc_messages::ClientMessage>(got->message);
        EXPECT_TRUE(message) << got->message;
        return message ? std::optional(common_skf::debug_form(*message)) : std::nullopt;
    }

    /// True while the client has not closed its end.
    bool open() {
        auto got = socket_.receive(std::chrono::milliseconds(0));
        return got && got->status != platform::ReceiveStatus::Closed;
    }

  private:
    platform::MessageSocket socket_;
};

/// One run of a program with XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a
/// temporary folder of its own and its output (standard error too) in a file
/// there. A run still going when the object goes is killed.
class StartedProgram {
  public:
    /// Settings and runtime folder of the run.
    const std::filesystem::path& folder() const { return temp_.path(); }
    /// The folders as the program resolves them (its link's socket name).
    platform::AppDataFolders folders() const {
        return platform::AppDataFolders([dir = folder().string()](const std::string& name) {
            return name == "XDG_RUNTIME_DIR" || name == "XDG_CONFIG_HOME" ? std::optional(dir)
                                                                          : std::nullopt;
        });
    }

    void start(const std::string& program, const std::vector<std::string>& args) {
        ASSERT_FALSE(run_) << "one run per object";
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        auto run = ::test_support::ChildProcess::spawn(
            {.argv = std::move(argv),
             .environment = {{"XDG_CONFIG_HOME", folder().string()},
                             {"XDG_RUNTIME_DIR", folder().string()}},
             .output = folder() / "output.log"});
        ASSERT_TRUE(run) << run.error();
        run_.emplace(std::move(*run));
    }

    /// Everything printed so far.
    std::string output() const { return ::test_support::read_file(folder() / "output.log"); }

    /// Waits until the output holds the text; false when the run ended or
    /// the wait ran out first.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds wait) {
        return run_ && run_->wait_for_line(text, wait);
    }

    /// The exit status once the run ended within the wait; none otherwise
    /// (the run is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds wait) {
        const auto status = run_ ? run_->wait_for_exit(wait) : std::nullopt;
        if (!status) {
            run_.reset();
        }
        return status;
    }

    int pid() const { return run_ ? run_->pid() : -1; }

  private:
    // The folder goes last, after the run that writes into it.
    ::test_support::TempFolder temp_;
    std::optional<::test_support::ChildProcess> run_;
};

/// How often a text holds a part (a program's output a line).
inline std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

/// tools/demo's start on the fixture: the root painted in four quadrants,
/// the workspace on RIGHT showing LEFT, ready once the pipelines are and
/// the glasses' error popup, shown before, has gone from RIGHT's corner.
inline void start_as_demo(StartedProgram& run, const std::string& program,
                          const std::string& helper) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    const auto painted = ::test_support::command_output({helper, "paint-root", "quadrants"},
                                                        desktop::kCommandLimit);
    ASSERT_TRUE(painted) << painted.error();
    auto cli = ::test_support::command_output({helper, "cli-args", "RIGHT", "LEFT"},
                                              desktop::kCommandLimit);
    ASSERT_TRUE(cli) << cli.error();
    while (!cli->empty() && cli->back() == '\n') {
        cli->pop_back();
    }
    ASSERT_FALSE(cli->empty()) << "no command line for RIGHT and LEFT";
    run.start(program, {"--json", *cli});
    ASSERT_TRUE(run.wait_for_output("Pipelines is ready", std::chrono::seconds(60)))
        << run.output();
    ASSERT_TRUE(run.wait_for_output("Showing popup: GlassesError", std::chrono::seconds(60)))
        << run.output();
    ASSERT_TRUE(desktop::wait_until_right_box_is_clear(desktop::kPopupCorner, std::chrono::seconds(30)))
        << "the glasses' error popup stayed\n"
        << run.output();
}

/// start_as_demo with the shell link served here: `server` holds the
/// workspace's end once it has joined.
inline void start_as_demo_with_link(StartedProgram& run, const std::string& program,
                                    const std::string& helper, std::optional<ServerEnd>& server) {
    auto listener =
        platform::MessageListener::listen(*common_skf::local_socket_name(run.folders()));
    ASSERT_TRUE(listener) << listener.error().message;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(run, program, helper));
    auto client = listener->accept(std::chrono::seconds(30));
    ASSERT_TRUE(client && *client) << "the workspace did not connect";
    server.emplace(std::move(**client));
}

}  // namespace skyloom
