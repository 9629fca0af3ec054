#pragma once

// The workspace program as a child process of an X11 test, started as the
// shell or tools/demo starts it, and the server end of its shell link.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/message_socket.hpp"
#include "test_support/temp_folder.hpp"

extern char** environ;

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
    StartedProgram() = default;
    ~StartedProgram() { kill_now(); }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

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
        ASSERT_EQ(pid_, -1) << "one run per object";
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + folder().string(),
                                     "XDG_RUNTIME_DIR=" + folder().string()};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("XDG_RUNTIME_DIR=")) {
                env.emplace_back(entry);
            }
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_path().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                       pointers(argv).data(), pointers(env).data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
        }
        ASSERT_EQ(failed, 0) << "cannot start " << program;
    }

    /// Everything printed so far.
    std::string output() const {
        std::ifstream in(log_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    /// Waits until the output holds the text; false when the run ended or
    /// the wait ran out first.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (output().find(text) == std::string::npos) {
            if (!running() || std::chrono::steady_clock::now() >= until) {
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    /// The exit status once the run ended within the wait; none otherwise
    /// (the run is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (running()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill_now();
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return status_;
    }

    pid_t pid() const { return pid_; }

  private:
    std::string log_path() const { return (folder() / "output.log").string(); }

    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& s : strings) {
            out.push_back(s.data());
        }
        out.push_back(nullptr);
        return out;
    }

    bool running() {
        if (pid_ == -1) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            return true;
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }

    void kill_now() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    test_support::TempFolder temp_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

/// How often a text holds a part (a program's output a line).
inline std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

/// What the command prints on standard output.
inline std::string command_output(const std::string& command) {
    const std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
    std::string seen;
    char buffer[512];
    while (child) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, child.get());
        if (n == 0) {
            break;
        }
        seen.append(buffer, n);
    }
    return seen;
}

/// tools/demo's start on the fixture: the root painted in four quadrants,
/// the workspace on RIGHT showing LEFT, ready once the pipelines are and the
/// borderless switch and the first frames are through (2.5 s more).
inline void start_as_demo(StartedProgram& run, const std::string& program,
                          const std::string& helper) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
    ASSERT_EQ(std::system(("'" + helper + "' paint-root quadrants").c_str()), 0);
    std::string cli = command_output("'" + helper + "' cli-args RIGHT LEFT");
    while (!cli.empty() && cli.back() == '\n') {
        cli.pop_back();
    }
    ASSERT_FALSE(cli.empty()) << "no command line for RIGHT and LEFT";
    run.start(program, {"--json", cli});
    ASSERT_TRUE(run.wait_for_output("Pipelines is ready", std::chrono::seconds(60)))
        << run.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

}  // namespace skyloom
