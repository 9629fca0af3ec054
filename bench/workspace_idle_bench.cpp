// The whole workspace idle: skyloom on a still desktop (LEFT shown as a
// screen, RIGHT the glasses' monitor, no glasses), its process CPU and the X
// server's over 60 s once it has started, against one
// `ffmpeg -f x11grab -framerate 60 -f null -` of LEFT over 60 s on the same
// server. Prints both, their ratio, and the frame loop's wake-ups a second
// (the main thread's voluntary context switches). No goal: the figure is
// reported.
//
// A run that did not do its work fails (exit status 1): the workspace or
// ffmpeg ended early, a clock could not be read, or ffmpeg grabbed fewer
// than 55 frames a second.
//
//   tools/bench workspace_idle_bench [SECONDS]      (default 60)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "bench_figures.hpp"
#include "command.hpp"
#include "ffmpeg_grab.hpp"
#include "under_fixture.hpp"
#include "workspace_process.hpp"

namespace {

using namespace std::chrono_literals;

struct Cpu {
    double process_s = 0;
    double server_s = 0;
    double seconds = 0;
    long wake_ups = 0;

    double per_second(double s) const { return s / seconds; }
};

/// CPU of the process and of the server over `length`; nullopt when a clock
/// cannot be read or the process ended on the way.
std::optional<Cpu> over(pid_t process, pid_t server, std::chrono::seconds length) {
    const auto p0 = bench::process_cpu_seconds(process);
    const auto s0 = bench::process_cpu_seconds(server);
    const auto w0 = bench::main_thread_wake_ups(process);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    const auto p1 = bench::process_cpu_seconds(process);
    const auto s1 = bench::process_cpu_seconds(server);
    const auto w1 = bench::main_thread_wake_ups(process);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!p0 || !s0 || !w0 || !p1 || !s1 || !w1) {
        return std::nullopt;
    }
    return Cpu{*p1 - *p0, *s1 - *s0, seconds, *w1 - *w0};
}

std::optional<Cpu> workspace_idle(pid_t server, std::chrono::seconds length) {
    const auto cli = bench::output_of({SKYLOOM_DEMO_HELPER_PROGRAM, "cli-args", "RIGHT", "LEFT"});
    if (!cli || !bench::run({SKYLOOM_DEMO_HELPER_PROGRAM, "paint-root", "quadrants"})) {
        std::fputs("workspace_idle_bench: no command line or no picture on LEFT\n", stderr);
        return std::nullopt;
    }
    bench::WorkspaceRun run;
    if (!run.prepare() || !run.start(SKYLOOM_PROGRAM, *cli)) {
        return std::nullopt;
    }
    if (!run.wait_for_output("Pipelines is ready", 60s)) {
        std::fprintf(stderr, "workspace_idle_bench: the workspace did not start:\n%s\n",
                     run.output().c_str());
        return std::nullopt;
    }
    // Its start-up (the first frames, the glasses' search) behind it.
    std::this_thread::sleep_for(5s);
    const auto cpu = over(run.pid(), server, length);
    if (!cpu || !run.running()) {
        std::fputs("workspace_idle_bench: the workspace ended while measured\n", stderr);
        return std::nullopt;
    }
    return cpu;
}

std::optional<Cpu> ffmpeg_idle(pid_t server, std::chrono::seconds length) {
    // A progress block every half a second, ffmpeg's own pace.
    auto grab = bench::FfmpegGrab::start(server, 500ms);
    if (!grab) {
        std::fprintf(stderr, "workspace_idle_bench: %s\n", grab.error().c_str());
        return std::nullopt;
    }
    bench::FfmpegGrab& ffmpeg = **grab;
    std::this_thread::sleep_for(2s);
    const auto grabbed = [&] {
        return static_cast<long>(ffmpeg.latest().map(&bench::GrabSample::frames).value_or(0));
    };
    const long before = grabbed();
    auto cpu = over(ffmpeg.pid(), server, length);
    const long frames = grabbed() - before;
    const bool ran = !ffmpeg.ended();
    grab->reset();
    // A block comes every 0.5 s: half a second's frames short at most.
    if (!cpu || !ran || static_cast<double>(frames) < 55.0 * (cpu->seconds - 0.5)) {
        std::fprintf(stderr, "workspace_idle_bench: ffmpeg did not grab at 60 Hz (%ld frames)\n",
                     frames);
        return std::nullopt;
    }
    return cpu;
}

int measure(std::chrono::seconds length) {
    const auto server = bench::fixture_server();
    if (!server) {
        std::fputs("workspace_idle_bench: needs the fixture's X server (SKF_XVFB_PID)\n", stderr);
        return 1;
    }
    const auto ours = workspace_idle(*server, length);
    const auto theirs = ours ? ffmpeg_idle(*server, length) : std::nullopt;
    if (!ours || !theirs) {
        std::fputs("workspace_idle_bench: the run did not do its work; no figures\n", stderr);
        return 1;
    }
    const auto percent = [](const Cpu& c, double s) { return 100.0 * c.per_second(s); };
    const double our_total = ours->per_second(ours->process_s + ours->server_s);
    const double their_total = theirs->per_second(theirs->process_s + theirs->server_s);
    std::printf("idle workspace over %.0f s: skyloom %.1f%% of a core, X server %.1f%%\n",
                ours->seconds, percent(*ours, ours->process_s), percent(*ours, ours->server_s));
    std::printf("ffmpeg x11grab of LEFT at 60 Hz over %.0f s: ffmpeg %.1f%%, X server %.1f%%\n",
                theirs->seconds, percent(*theirs, theirs->process_s),
                percent(*theirs, theirs->server_s));
    std::printf("ratio (skyloom + X server) / (ffmpeg + X server): %.2f; skyloom / ffmpeg: %.2f\n",
                our_total / their_total,
                ours->per_second(ours->process_s) / theirs->per_second(theirs->process_s));
    std::printf("frame loop wake-ups: %.0f a second (load average %s)\n",
                static_cast<double>(ours->wake_ups) / ours->seconds, bench::load_text().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_under_fixture_without_display(argc, argv);
    return bench::measure_for_seconds(argc, argv, "workspace_idle_bench", 60, 5, measure);
}
