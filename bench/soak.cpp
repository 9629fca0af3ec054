// The workspace's memory while its screens change and come and go: skyloom on
// a three-monitor X server of its own (LEFT and MID shown, RIGHT the glasses'
// monitor, no glasses), served its shell link by this program. The root
// picture changes twice a second; every 10 s MID's screen is removed and,
// 2 s later, shown again through the link.
//
// Samples every minute the workspace's RssAnon, RssShmem and RssFile, the X
// server's resident size and the System V segments it has attached (the SYSV
// lines of its maps: the captures' MIT-SHM segments among them). The growth
// of each size is the least-squares slope over the samples after the first
// minute, per 10 minutes. Goals: the workspace's anonymous memory under 1 MB
// in 10 minutes, and the X server's attached segments at the end as many as
// after the first minute (its RssShmem moves in whole segments as a capture
// first writes into another buffer of its pool, so its size has no goal).
// Also the workspace's CPU over the run and the load average.
//
// A run that did not do its work fails (exit status 1): the workspace ended,
// a picture could not be painted, a removal or a showing the workspace did
// not report, or too few samples for a slope.
//
//   tools/bench soak [SECONDS]      (default 600; at least 180)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.hpp"
#include "command.hpp"
#include "ipc_messages/server_message.hpp"
#include "linked_workspace.hpp"
#include "workspace_process.hpp"

namespace {

using namespace std::chrono_literals;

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
    long server_segments = 0;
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
    const auto server_segments = bench::attached_sysv_segments(server);
    if (!anon || !shmem || !file || !resident || !server_anon || !server_shmem ||
        !server_segments) {
        return std::nullopt;
    }
    return Sample{minute,    *anon,        *shmem,        *file,
                  *resident, *server_anon, *server_shmem, *server_segments};
}

struct Churn {
    long removed = 0;
    long shown = 0;
    long missed = 0;  // steps that found no link to send on
};

/// One step of the churn, by the tick's place in its 10 s: MID removed at
/// 5 s, shown again at 7 s. The samples, on the whole minutes, thus find no
/// screen on its way out or in (a released capture thread still holding its
/// shared memory segment, in the X server's figure too).
void churn_step(int tick, bench::ShellEnd& shell, const common_skf::RenderingWindow& mid,
                Churn& churn) {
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
        "(RssAnon %.1f MB, RssShmem %.1f MB, %ld attached segments)\n",
        s.minute, s.anon / 1024.0, s.shmem / 1024.0, s.file / 1024.0, s.server / 1024.0,
        s.server_anon / 1024.0, s.server_shmem / 1024.0, s.server_segments);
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

/// What the run saw, for the figures.
struct Soaked {
    std::vector<Sample> samples;
    Churn churn;
    double cpu_seconds = 0.0;
    double seconds = 0.0;
};

/// The ticks of the run: a picture painted each, the churn, a sample every
/// minute; nullopt (with the reasons) when the run did not do its work.
std::optional<Soaked> measure(bench::LinkedWorkspace& soak, std::chrono::seconds length) {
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

/// The X server's attached segments after the first minute and at the end,
/// against the goal of as many.
void segments_kept(const std::vector<Sample>& samples) {
    const auto after_first = std::find_if(samples.begin(), samples.end(),
                                          [](const Sample& s) { return s.minute >= 1.0; });
    const auto [fewest, most] = std::minmax_element(
        after_first, samples.end(),
        [](const Sample& a, const Sample& b) { return a.server_segments < b.server_segments; });
    const long first = after_first->server_segments;
    const long last = samples.back().server_segments;
    std::printf(
        "Xvfb's attached segments: %ld at minute %.0f, %ld at the end (%ld to %ld), goal as "
        "many: %s\n",
        first, after_first->minute, last, fewest->server_segments, most->server_segments,
        last == first ? "met" : "not met");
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
    growth("Xvfb's resident size", &Sample::server, false);
    growth("Xvfb's RssAnon", &Sample::server_anon, false);
    growth("Xvfb's RssShmem", &Sample::server_shmem, false);
    segments_kept(soaked.samples);
    std::printf("workspace CPU: %.1f%% of one core over %.0f s (load average %s)\n",
                100.0 * soaked.cpu_seconds / soaked.seconds, soaked.seconds,
                bench::load_text().c_str());
}

int soak(std::chrono::seconds length) {
    bench::LinkedWorkspace soak;
    if (!bench::set_up(soak, "soak")) {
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
    bench::run_on_linked_fixture(argc, argv);
    return bench::measure_for_seconds(argc, argv, "soak", 600, kMinimumLength.count(), soak);
}
