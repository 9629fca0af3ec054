#pragma once

// The workspace program as a child of a benchmark, started as the shell
// starts it, and what /proc tells of it and of the X server: resident sizes
// and the frame loop's wake-ups (their CPU clocks are in bench_figures.hpp).
// For programs that measure the whole workspace rather than its parts (the
// soak, the desktop-to-glasses latency, the idle workspace).

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"

namespace bench {

/// A "Key:   N kB" line of /proc/PID/status (or of a thread's status file),
/// as N; nullopt once the process is gone.
inline std::optional<long> status_field(const std::string& status_path, std::string_view key) {
    std::ifstream status(status_path);
    std::string name;
    while (status >> name) {
        if (name.size() == key.size() + 1 && name.starts_with(key) && name.back() == ':') {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return std::nullopt;
}

inline std::optional<long> status_field(pid_t pid, std::string_view key) {
    return status_field("/proc/" + std::to_string(pid) + "/status", key);
}

/// Times the process's main thread (the workspace's frame loop) was put to
/// sleep and woken: its voluntary context switches; nullopt once it is gone.
inline std::optional<long> main_thread_wake_ups(pid_t pid) {
    const std::string id = std::to_string(pid);
    return status_field("/proc/" + id + "/task/" + id + "/status", "voluntary_ctxt_switches");
}

/// The process's open descriptors; nullopt once it is gone.
inline std::optional<long> open_descriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<long>(std::distance(fds, std::filesystem::directory_iterator()));
}

/// The System V shared-memory segments the process has attached (the SYSV
/// lines of its maps: on the X server, the MIT-SHM segments its clients
/// attached); nullopt once it is gone. Unlike its RssShmem, which moves as
/// pages are first written, this counts each segment once it is attached.
inline std::optional<long> attached_sysv_segments(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) {
        return std::nullopt;
    }
    long segments = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(" /SYSV") != std::string::npos) {
            ++segments;
        }
    }
    return segments;
}

/// One run of the workspace with settings and a runtime folder of its own
/// (this process's XDG_CONFIG_HOME and XDG_RUNTIME_DIR point there, so a
/// shell link served here is the one it joins) and its output in a file.
/// The run is ended (SIGTERM, killed when it does not end) and its folder
/// removed when the object goes.
class WorkspaceRun {
  public:
    WorkspaceRun() = default;
    WorkspaceRun(const WorkspaceRun&) = delete;
    WorkspaceRun& operator=(const WorkspaceRun&) = delete;
    ~WorkspaceRun() { stop(); }

    /// Makes the folders; false (with a line on standard error) when it cannot.
    bool prepare() {
        folder_.emplace();
        std::error_code failed;
        std::filesystem::create_directory(folder() / "config", failed);
        std::filesystem::create_directory(folder() / "runtime", failed);
        std::filesystem::permissions(folder() / "runtime", std::filesystem::perms::owner_all,
                                     failed);
        if (failed) {
            std::fprintf(stderr, "bench: no settings or runtime folder: %s\n",
                         failed.message().c_str());
            return false;
        }
        setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder() / "runtime").c_str(), 1);
        return true;
    }

    /// Starts `skyloom --json CLI` with its output in the folder.
    bool start(const std::string& skyloom, const std::string& cli) {
        auto child = test_support::ChildProcess::spawn(
            {.argv = {skyloom, "--json", cli}, .output = log_path()});
        if (!child) {
            std::fprintf(stderr, "bench: cannot start the workspace: %s\n", child.error().c_str());
            return false;
        }
        child_.emplace(std::move(*child));
        return true;
    }

    /// Waits until the output holds the text; false when the run ended or
    /// the wait ran out first.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds wait) {
        return child_ && child_->wait_for_line(text, wait);
    }

    /// What it printed, also once it has ended.
    std::string output() const { return test_support::read_file(log_path()); }

    /// How many of the output's lines start with `start`.
    long lines_starting(std::string_view start) const {
        const std::string out = output();
        long count = 0;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = std::min(out.find('\n', at), out.size());
            if (std::string_view(out).substr(at, end - at).starts_with(start)) {
                ++count;
            }
            at = end + 1;
        }
        return count;
    }

    bool running() { return child_ && !child_->wait_for_exit(std::chrono::milliseconds(0)); }

    /// Ends the run: SIGTERM, then a kill once it has had a minute.
    void stop() {
        if (running()) {
            child_->signal(SIGTERM);
            child_->wait_for_exit(std::chrono::minutes(1));
        }
        child_.reset();
    }

    pid_t pid() const { return child_ ? child_->pid() : -1; }
    const std::filesystem::path& folder() const { return folder_->path(); }
    std::filesystem::path log_path() const { return folder() / "skyloom.log"; }

  private:
    // The folder goes after the run that writes into it.
    std::optional<test_support::TempFolder> folder_;
    std::optional<test_support::ChildProcess> child_;
};

/// The main of a program that measures for SECONDS, its one argument
/// (`fallback` when there is none, at least `minimum`): the usage line and 2
/// when the argument is not such a number, else what `measure` returns.
inline int measure_for_seconds(int argc, char** argv, std::string_view program, long fallback,
                               long minimum,
                               const std::function<int(std::chrono::seconds)>& measure) {
    char* end = nullptr;
    const long seconds = argc < 2 ? fallback : std::strtol(argv[1], &end, 10);
    if (argc >= 2 && (*end != '\0' || seconds < minimum)) {
        std::fprintf(stderr, "usage: %.*s [SECONDS]  (at least %ld; default %ld)\n",
                     static_cast<int>(program.size()), program.data(), minimum, fallback);
        return 2;
    }
    return measure(std::chrono::seconds(seconds));
}

}  // namespace bench
