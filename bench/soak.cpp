// The workspace's memory while its screens change and come and go: skyloom on
// a three-monitor X server of its own (LEFT and MID shown, RIGHT the glasses'
// monitor, no glasses), served its shell link by this program. The root
// picture changes twice a second; every 10 s MID's screen is removed and,
// 2 s later, shown again through the link.
//
// Samples every minute the workspace's RssAnon, RssShmem and RssFile and the
// X server's resident size; the growth of each is the least-squares slope
// over the samples after the first minute, per 10 minutes, against the goal
// (anonymous memory and the X server's each under 1 MB in 10 minutes). Also
// the workspace's CPU over the run and the load average.
//
// A run that did not do its work fails (exit status 1): the workspace ended,
// a picture could not be painted, a removal or a showing the workspace did
// not report, or too few samples for a slope.
//
//   tools/bench soak [SECONDS]      (default 600; at least 180)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.hpp"
#include "command.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/message_listener.hpp"
#include "under_fixture.hpp"
#include "workspace_process.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMonitors[] = {"LEFT:1280x1080+0+0:screen", "MID:1280x1080+1280+0",
                                     "RIGHT:1280x1080+2560+0"};
constexpr auto kTick = 500ms;
constexpr int kTicksPerChurn = 20;    // 10 s
constexpr int kTicksPerSample = 120;  // a minute
constexpr int kRemovalStep = 10;
constexpr int kShowingStep = 14;
constexpr auto kMinimumLength = 180s;
constexpr double kGoalKibPerTenMinutes = 1024.0;

struct Sample {
    double minute = 0.0;
    long anon = 0;
    long shmem = 0;
    long file = 0;
    long server = 0;
    long server_anon = 0;
    long server_shmem = 0;  // the shared memory it maps, the captures' segments among it
};

/// KiB per 10 minutes: the least-squares slope of the samples after the
/// first minute.
double slope_per_ten_minutes(const std::vector<Sample>& samples, long Sample::*field) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        if (s.minute < 1.0) {
            continue;
        }
        const double y = static_cast<double>(s.*field);
        n += 1;
        sx += s.minute;
        sy += y;
        sxx += s.minute * s.minute;
        sxy += s.minute * y;
    }
    return 10.0 * (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

std::optional<Sample> sample(pid_t workspace, pid_t server, double minute) {
    const auto anon = bench::status_field(workspace, "RssAnon");
    const auto shmem = bench::status_field(workspace, "RssShmem");
    const auto file = bench::status_field(workspace, "RssFile");
    const auto resident = bench::status_field(server, "VmRSS");
    const auto server_anon = bench::status_field(server, "RssAnon");
    const auto server_shmem = bench::status_field(server, "RssShmem");
    if (!anon || !shmem || !file || !resident || !server_anon || !server_shmem) {
        return std::nullopt;
    }
    return Sample{minute, *anon, *shmem, *file, *resident, *server_anon, *server_shmem};
}

/// The shell's end of the link: accepts the workspace, sends it messages and
/// reads away what it sends. The link stays up: the workspace ends when it
/// breaks.
class ShellEnd {
  public:
    explicit ShellEnd(platform::MessageListener listener) : listener_(std::move(listener)) {}

    /// Takes a connection waiting up to `wait` and reads away what the
    /// workspace sent; false while there is no link.
    bool serve(std::chrono::milliseconds wait = 0ms) {
        if (!client_) {
            auto accepted = listener_.accept(wait);
            if (accepted && *accepted) {
                client_.emplace(std::move(**accepted));
            }
        }
        while (client_) {
            auto got = client_->receive(0ms);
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

struct Churn {
    long removed = 0;
    long shown = 0;
    long missed = 0;  // steps that found no link to send on
};

/// One step of the churn, by the tick's place in its 10 s: MID removed at
/// 5 s, shown again at 7 s. The samples, on the whole minutes, thus find no
/// screen on its way out or in (a released capture thread still holding its
/// shared memory segment, in the X server's figure too).
void churn_step(int tick, ShellEnd& shell, const common_skf::RenderingWindow& mid, Churn& churn) {
    namespace message = ipc_messages::server_message;
    const int step = tick % kTicksPerChurn;
    if (step == kRemovalStep || step == kShowingStep) {
        const bool removal = step == kRemovalStep;
        const bool sent =
            removal ? shell.send(message::Deactivate{mid}) : shell.send(message::Activate{mid});
        long& count = !sent ? churn.missed : removal ? churn.removed : churn.shown;
        ++count;
    }
}

void print_sample(const Sample& s) {
    std::printf(
        "minute %.0f: RssAnon %.1f MB, RssShmem %.1f MB, RssFile %.1f MB; Xvfb %.1f MB "
        "(RssAnon %.1f MB, RssShmem %.1f MB)\n",
        s.minute, s.anon / 1024.0, s.shmem / 1024.0, s.file / 1024.0, s.server / 1024.0,
        s.server_anon / 1024.0, s.server_shmem / 1024.0);
    std::fflush(stdout);
}

/// What the workspace printed against what the churn did; false (with the
/// reasons) when a step did not happen.
bool churn_happened(const bench::WorkspaceRun& run, const Churn& churn) {
    bool ok = true;
    const auto check = [&](bool good, const char* what, long seen, long wanted) {
        if (!good) {
            std::fprintf(stderr, "soak: %s: %ld, wanted %ld\n", what, seen, wanted);
            ok = false;
        }
    };
    // A removal that matched a screen names the entity it removes.
    const long removed = run.lines_starting("Removing Entity ");
    const long started = run.lines_starting("Started screen capture for monitor: ");
    check(churn.missed == 0, "churn steps without a link", churn.missed, 0);
    check(churn.removed > 0 && removed == churn.removed, "screens the workspace removed", removed,
          churn.removed);
    // The two screens of the start, then one per showing.
    check(started == 2 + churn.shown, "captures the workspace started", started, 2 + churn.shown);
    return ok;
}

/// The soak's parts once the workspace has started and joined the link.
struct Soak {
    pid_t server = 0;
    common_skf::RenderingWindow mid;
    bench::WorkspaceRun run;
    std::optional<ShellEnd> shell;
};

/// What the run saw, for the figures.
struct Soaked {
    std::vector<Sample> samples;
    Churn churn;
    double cpu_seconds = 0.0;
    double seconds = 0.0;
};

/// The workspace showing LEFT and MID, served its link here; false (with the
/// reason) when it did not start and join.
bool set_up(Soak& soak) {
    const auto server = bench::fixture_server();
    const auto cli_text =
        bench::output_of({SKYLOOM_DEMO_HELPER_PROGRAM, "cli-args", "RIGHT", "LEFT", "MID"});
    if (!server || !cli_text) {
        std::fputs("soak: no X server of its own or no command line for the workspace\n", stderr);
        return false;
    }
    const auto cli = common_skf::cli_args_from_json(*cli_text);
    if (!cli || cli->initial_rendering_monitors.size() != 2) {
        std::fputs("soak: the workspace's command line does not show LEFT and MID\n", stderr);
        return false;
    }
    soak.server = *server;
    soak.mid = cli->initial_rendering_monitors[1];
    if (!soak.run.prepare()) {
        return false;
    }
    auto listener = platform::MessageListener::listen(*common_skf::local_socket_name());
    if (!listener) {
        std::fprintf(stderr, "soak: cannot serve the link: %s\n", listener.error().message.c_str());
        return false;
    }
    soak.shell.emplace(std::move(*listener));
    if (!soak.run.start(SKYLOOM_PROGRAM, *cli_text)) {
        return false;
    }
    // Its start-up, however slow the machine, is not part of the soak.
    if (!soak.shell->serve(60s) || !soak.run.wait_for_output("Pipelines is ready", 60s)) {
        std::fprintf(stderr, "soak: the workspace did not start and join the link:\n%s\n",
                     soak.run.output().c_str());
        return false;
    }
    return true;
}

/// The ticks of the run: a picture painted each, the churn, a sample every
/// minute; nullopt (with the reasons) when the run did not do its work.
std::optional<Soaked> measure(Soak& soak, std::chrono::seconds length) {
    const auto cpu_start = bench::process_cpu_seconds(soak.run.pid());
    const auto start = std::chrono::steady_clock::now();
    const int ticks = static_cast<int>(length / kTick);
    Soaked soaked;
    long unpainted = 0;
    bench::Measured<double> cpu_end = bench::failed("no tick ran");
    for (int tick = 0; tick <= ticks; ++tick) {
        std::this_thread::sleep_until(start + tick * kTick);
        soak.shell->serve();
        if (!bench::run(
                {SKYLOOM_DEMO_HELPER_PROGRAM, "paint-root", tick % 2 ? "turned" : "quadrants"})) {
            ++unpainted;
        }
        if (tick >= kTicksPerChurn && tick < ticks) {
            churn_step(tick, *soak.shell, soak.mid, soaked.churn);
        }
        if (tick % kTicksPerSample == 0) {
            const auto s = soak.run.running()
                               ? sample(soak.run.pid(), soak.server, tick / kTicksPerSample)
                               : std::nullopt;
            if (!s) {
                std::fprintf(stderr, "soak: the workspace ended early; its output:\n%s\n",
                             soak.run.output().c_str());
                return std::nullopt;
            }
            soaked.samples.push_back(*s);
            print_sample(*s);
        }
        cpu_end = bench::process_cpu_seconds(soak.run.pid());
    }
    soaked.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool worked = churn_happened(soak.run, soaked.churn);
    soak.run.stop();
    if (unpainted > 0) {
        std::fprintf(stderr, "soak: %ld root pictures were not painted\n", unpainted);
    }
    if (!worked || unpainted > 0 || !cpu_start || !cpu_end || soaked.samples.size() < 3) {
        std::fputs("soak: the run did not do its work; no figures\n", stderr);
        return std::nullopt;
    }
    soaked.cpu_seconds = *cpu_end - *cpu_start;
    return soaked;
}

void report(const Soaked& soaked) {
    std::printf("churn: MID removed %ld times and shown again %ld times\n", soaked.churn.removed,
                soaked.churn.shown);
    const auto growth = [&](const char* name, long Sample::*field, bool has_goal) {
        const double slope = slope_per_ten_minutes(soaked.samples, field);
        std::printf("growth of %s: %.0f KiB per 10 minutes", name, slope);
        if (has_goal) {
            std::printf(", goal under %.0f KiB: %s", kGoalKibPerTenMinutes,
                        slope < kGoalKibPerTenMinutes ? "met" : "not met");
        }
        std::printf("\n");
    };
    growth("RssAnon", &Sample::anon, true);
    growth("RssShmem", &Sample::shmem, false);
    growth("RssFile", &Sample::file, false);
    growth("Xvfb's resident size", &Sample::server, true);
    growth("Xvfb's RssAnon", &Sample::server_anon, false);
    growth("Xvfb's RssShmem", &Sample::server_shmem, false);
    std::printf("workspace CPU: %.1f%% of one core over %.0f s (load average %s)\n",
                100.0 * soaked.cpu_seconds / soaked.seconds, soaked.seconds,
                bench::load_text().c_str());
}

int soak(std::chrono::seconds length) {
    Soak soak;
    if (!set_up(soak)) {
        return 1;
    }
    const auto soaked = measure(soak, length);
    if (!soaked) {
        return 1;
    }
    report(*soaked);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An X server of its own, with the three monitors.
    if (std::getenv("SKF_SOAK_FIXTURE") == nullptr) {
        setenv("SKF_SOAK_FIXTURE", "1", 1);
        bench::restart_under_fixture(argc, argv, {kMonitors[0], kMonitors[1], kMonitors[2]});
    }
    return bench::measure_for_seconds(argc, argv, "soak", 600, kMinimumLength.count(), soak);
}
