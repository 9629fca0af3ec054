// The workspace's resident size while its screens change: skyloom on a
// three-monitor X server of its own (LEFT and MID shown, RIGHT the glasses'
// monitor, no glasses), the root picture changed twice a second. Prints the
// resident size after the first minute and at the end, the growth between
// them against its goal (under 1 MB in 10 minutes, scaled to the run's
// length), and the load average.
//
//   tools/bench soak [SECONDS]      (default 600; at least 61)
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMonitors[] = {"LEFT:1280x1080+0+0:screen", "MID:1280x1080+1280+0",
                                     "RIGHT:1280x1080+2560+0"};
constexpr auto kFirstMinute = 60s;
constexpr auto kPicturePeriod = 500ms;
constexpr double kGoalKibPerTenMinutes = 1024.0;

/// Starts a program; nullopt when it cannot be started.
std::optional<pid_t> spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

bool run(const std::vector<std::string>& args) {
    const auto pid = spawn(args);
    int status = 0;
    return pid && waitpid(*pid, &status, 0) == *pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

/// The program's standard output, or nullopt when it fails.
std::optional<std::string> output_of(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

/// VmRSS of the process in KiB, or nullopt once it is gone.
std::optional<long> resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return std::nullopt;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    double five = 0;
    double fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

/// Runs itself again on an X server with the three monitors.
[[noreturn]] void restart_under_fixture(int argc, char** argv) {
    setenv("SKF_SOAK_FIXTURE", "1", 1);
    std::vector<char*> args{const_cast<char*>(SKF_XVFB_MONITORS)};
    for (const char* m : kMonitors) {
        args.push_back(const_cast<char*>(m));
    }
    args.push_back(const_cast<char*>("--"));
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    execv(SKF_XVFB_MONITORS, args.data());
    std::perror("soak: cannot start " SKF_XVFB_MONITORS);
    std::exit(1);
}

int soak(std::chrono::seconds length) {
    const std::string helper = SKF_DEMO_HELPER;
    const auto cli = output_of(helper + " cli-args RIGHT LEFT MID");
    if (!cli) {
        std::fputs("soak: no command line for the workspace\n", stderr);
        return 1;
    }
    // Settings and the runtime folder of this run only.
    char folder_template[] = "/tmp/skyloom-soak-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) {
        std::perror("soak: no temporary folder");
        return 1;
    }
    const fs::path work = folder;
    fs::create_directory(work / "config");
    fs::create_directory(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
    const std::string log = (work / "skyloom.log").string();
    const auto workspace = spawn({"/bin/sh", "-c", "exec \"$0\" --json \"$1\" >\"$2\" 2>&1",
                                  SKF_SKYLOOM, *cli, log});
    if (!workspace) {
        std::fputs("soak: cannot start the workspace\n", stderr);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::optional<long> after_first_minute;
    std::optional<long> last;
    bool turned = false;
    for (auto next = start; next - start < length; next += kPicturePeriod) {
        std::this_thread::sleep_until(next);
        if (!run({helper, "paint-root", turned ? "turned" : "quadrants"})) {
            std::fputs("soak: the root picture cannot be painted\n", stderr);
        }
        turned = !turned;
        last = resident_kib(*workspace);
        if (!last) {
            std::fprintf(stderr, "soak: the workspace ended early; its output is in %s\n",
                         log.c_str());
            return 1;
        }
        if (!after_first_minute && next - start >= kFirstMinute) {
            after_first_minute = last;
        }
        if (next != start && (next - start) % 60s == 0s) {
            std::printf("minute %ld: %.1f MB\n",
                        static_cast<long>((next - start) / 60s), static_cast<double>(*last) / 1024.0);
            std::fflush(stdout);
        }
    }
    kill(*workspace, SIGTERM);
    waitpid(*workspace, nullptr, 0);
    fs::remove_all(work);

    const double minutes = std::chrono::duration<double>(length - kFirstMinute).count() / 60.0;
    const double goal = kGoalKibPerTenMinutes * minutes / 9.0;
    const long growth = *last - *after_first_minute;
    std::printf("resident after the first minute: %.1f MB, after %.1f minutes: %.1f MB\n",
                static_cast<double>(*after_first_minute) / 1024.0,
                std::chrono::duration<double>(length).count() / 60.0,
                static_cast<double>(*last) / 1024.0);
    std::printf(
        "growth: %ld KiB over %.1f minutes (%.2f%% of the first minute's), goal under %.0f KiB: "
        "%s (load average %s)\n",
        growth, minutes, 100.0 * static_cast<double>(growth) / static_cast<double>(*after_first_minute),
        goal, static_cast<double>(growth) < goal ? "met" : "not met", load_average().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("SKF_SOAK_FIXTURE") == nullptr) {
        restart_under_fixture(argc, argv);
    }
    long seconds = 600;
    if (argc > 1) {
        char* end = nullptr;
        seconds = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || seconds <= kFirstMinute.count()) {
            std::fputs("usage: soak [SECONDS]  (more than 60; default 600)\n", stderr);
            return 2;
        }
    }
    return soak(std::chrono::seconds(seconds));
}
