// The frame loop with capture on: the screen view's three screens showing
// LEFT's capture (three capture threads, from a saved setup) in a window
// covering RIGHT, drawn by the real renderer at 60 Hz, while the painter
// changes LEFT every frame (changing_screens.hpp): a frame's wall time,
// process CPU, the X server's CPU and the uploads and draws it made, over
// 300 frames, against the anchor of a bare GL program that rewrites three
// sources, uploads them and draws three quads with the engine's texture
// state into a window of the same size at the same pace (bare_gl_frames.hpp,
// in a child process of its own), five pairs in alternating order; then with
// LEFT still. A changing round under 2.9 uploads or 0.97 draws a frame
// fails. The goal compares ours with the anchor's CPU less its sources'
// rewrite, since the X server writes ours.
//
//   tools/xvfb-monitors -- build/bench/bench/frame_loop_bench
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <epoxy/gl.h>

#include "bare_gl_frames.hpp"
#include "bench_figures.hpp"
#include "changing_screens.hpp"
#include "command.hpp"
#include "common_skf/line_printer.hpp"
#include "desktop_painter.hpp"
#include "engine/render/default_plugins.hpp"
#include "gl_call_counts.hpp"
#include "ipc_messages/server_message.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::failed;
using bench::FrameCost;
using bench::load_average;
using bench::Measured;

constexpr int kPairs = 5;
constexpr int kFrames = 300;
constexpr double kLeastUploads = 2.9;
constexpr double kLeastDraws = 0.97;

/// The anchor's quads where the frame loop's screens show in its 16:9
/// window, so both draw the same pixels.
bench::BareQuads anchor_quads() {
    const skyloom::WorldSize screen = skyloom::screen_world_size(1920, 1080);
    const float half_view_height =
        bench::kViewDistance * std::tan(engine::PerspectiveProjection{}.fov / 2.0f);
    const float half_view_width = half_view_height * 16.0f / 9.0f;
    return {screen.width / 2.0f / half_view_width, screen.height / 2.0f / half_view_height,
            bench::kScreenSpacing / half_view_width};
}

std::string frame_figures(const FrameCost& c) {
    return fmt::format(
        "{:.2f} ms wall, {:.2f} ms CPU, X server {:.2f} ms, {:.2f} uploads, {:.2f} "
        "draws a frame",
        c.wall_ms, c.cpu_ms, c.server_ms, c.uploads, c.draws);
}

/// A changing round that uploaded or drew less than its three screens did
/// less than the work it is measured for.
Measured<FrameCost> did_the_work(Measured<FrameCost> cost, std::string_view side) {
    if (cost && (cost->uploads < kLeastUploads || cost->draws < kLeastDraws)) {
        return failed(fmt::format("{} made under {} uploads or {} draws a frame: {}", side,
                                  kLeastUploads, kLeastDraws, frame_figures(*cost)));
    }
    return cost;
}

class FrameLoop {
  public:
    FrameLoop() {
        engine::DefaultPlugins defaults;
        defaults.window.primary_window.reset();
        defaults.window.exit_condition = engine::ExitCondition::DontExit;
        // Paced as the program is, so that a frame of a changing desktop
        // finds a new capture of each screen rather than mostly none.
        defaults.render.frame_limiter = true;
        app_.add_plugin(defaults).add_event<ipc_messages::ServerMessage>();
        bench::add_screen_view(app_);
        app_.update();
        const std::optional<engine::Entity> camera = bench::camera_on_right(app_);
        if (!camera) {
            return;
        }
        for (const auto& renderer : bench::show_left_three_times(app_, *camera)) {
            stops_.push_back(renderer.stop);
        }
        bench::count_gl_calls();
        ready_ = stops_.size() == 3;
    }
    ~FrameLoop() {
        for (const auto& stop : stops_) {
            stop->store(true);
        }
    }
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    bool ready() const { return ready_; }

    Measured<FrameCost> measure(pid_t server, int frames) {
        for (int i = 0; i < 30; ++i) {
            step();
        }
        const auto wall = Clock::now();
        const auto cpu = bench::process_cpu_seconds(getpid(), "the frame loop's process");
        const auto x_server = bench::server_cpu_seconds(server);
        const auto calls = bench::gl_call_counts();
        int drawn = 0;
        for (int i = 0; i < frames; ++i) {
            drawn += step() ? 1 : 0;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
        const auto cpu_end = bench::process_cpu_seconds(getpid(), "the frame loop's process");
        const auto x_server_end = bench::server_cpu_seconds(server);
        for (const auto* read : {&cpu, &x_server, &cpu_end, &x_server_end}) {
            if (!*read) {
                return failed(read->error());
            }
        }
        const double n = frames;
        return FrameCost{seconds * 1e3 / n,
                         (*cpu_end - *cpu) * 1e3 / n,
                         (*x_server_end - *x_server) * 1e3 / n,
                         0.0,
                         static_cast<double>(bench::gl_call_counts().uploads - calls.uploads) / n,
                         drawn / n};
    }

  private:
    /// True when the frame drew the screens.
    bool step() {
        const std::uint64_t draws = bench::gl_call_counts().draws;
        app_.update();
        glFinish();
        return bench::gl_call_counts().draws > draws;
    }

    engine::App app_;
    std::vector<std::shared_ptr<std::atomic<bool>>> stops_;
    bool ready_ = false;
};

/// The anchor's mean frame over `frames`, from its own process.
Measured<FrameCost> run_bare_gl_anchor(int frames) {
    const bench::BareQuads quads = anchor_quads();
    const auto printed =
        bench::output_of({BARE_GL_ANCHOR_PROGRAM, "1920", "0", "1920", "1080",
                          fmt::format("{}", quads.half_width), fmt::format("{}", quads.half_height),
                          fmt::format("{}", quads.spacing), std::to_string(frames)});
    FrameCost read;
    if (!printed ||
        std::sscanf(printed->c_str(), "%lf %lf %lf %lf %lf %lf", &read.wall_ms, &read.cpu_ms,
                    &read.server_ms, &read.rewrite_ms, &read.uploads, &read.draws) != 6) {
        return failed("the bare GL anchor failed");
    }
    return read;
}

struct FramePair {
    FrameCost ours;
    FrameCost anchor;
};

/// Both sides of a pair, whatever each did.
struct FrameSides {
    Measured<FrameCost> ours;
    Measured<FrameCost> anchor;
};

FrameSides run_pair(FrameLoop& loop, pid_t server, int index) {
    FrameSides sides;
    const auto ours = [&] { sides.ours = loop.measure(server, kFrames); };
    const auto anchor = [&] { sides.anchor = run_bare_gl_anchor(kFrames); };
    if (index % 2 == 0) {
        anchor();
        ours();
    } else {
        ours();
        anchor();
    }
    return sides;
}

void print_pair(int index, const FrameSides& sides) {
    const auto side = [](const Measured<FrameCost>& cost) {
        return cost ? frame_figures(*cost) : cost.error();
    };
    fmt::print("frame loop, pair {} of {} ({} first): ours {}; anchor {}{}\n", index + 1, kPairs,
               index % 2 == 0 ? "anchor" : "ours", side(sides.ours), side(sides.anchor),
               sides.anchor ? fmt::format(" (of its CPU, its sources' rewrite {:.2f} ms)",
                                          sides.anchor->rewrite_ms)
                            : std::string());
}

/// The pairs in which both sides did the work; each printed as it comes.
std::vector<FramePair> changing_pairs(FrameLoop& loop, pid_t server) {
    std::vector<FramePair> pairs;
    for (int i = 0; i < kPairs; ++i) {
        const FrameSides sides = run_pair(loop, server, i);
        print_pair(i, sides);
        const auto ours = did_the_work(sides.ours, "the frame loop");
        const auto anchor = did_the_work(sides.anchor, "the bare GL anchor");
        if (!ours || !anchor) {
            fmt::print("frame loop, pair {} of {}: {}\n", i + 1, kPairs,
                       !ours ? ours.error() : anchor.error());
            continue;
        }
        pairs.push_back({*ours, *anchor});
    }
    return pairs;
}

/// "pairs a b c" of one ratio a pair, and their upper quartile.
std::pair<double, std::string> ratios(const std::vector<FramePair>& pairs,
                                      const std::function<double(const FramePair&)>& ratio) {
    std::vector<double> values;
    std::string listed;
    for (const FramePair& p : pairs) {
        values.push_back(ratio(p));
        listed += fmt::format(" {:.3f}", values.back());
    }
    return {bench::percentile(values, 75.0), listed};
}

void print_ratios(const std::vector<FramePair>& pairs, const FrameCost& still) {
    const auto [bare, bare_listed] = ratios(pairs, [](const FramePair& p) {
        return p.ours.cpu_ms / (p.anchor.cpu_ms - p.anchor.rewrite_ms);
    });
    const auto [whole, whole_listed] =
        ratios(pairs, [](const FramePair& p) { return p.ours.cpu_ms / p.anchor.cpu_ms; });
    fmt::print("frame loop, 3 screens, still desktop: {}\n", frame_figures(still));
    fmt::print(
        "ratio frame loop CPU changing/bare GL anchor without its sources' rewrite: pairs{} "
        "({} pairs), upper quartile {:.3f} (goal at most 1.15: {})\n",
        bare_listed, pairs.size(), bare, bare <= 1.15 ? "met" : "not met");
    fmt::print(
        "ratio frame loop CPU changing/bare GL anchor with its sources' rewrite: pairs{} "
        "({} pairs), upper quartile {:.3f}\n",
        whole_listed, pairs.size(), whole);
    std::vector<double> changing_cpu;
    for (const FramePair& p : pairs) {
        changing_cpu.push_back(p.ours.cpu_ms);
    }
    const double still_ratio = still.cpu_ms / bench::median(changing_cpu);
    fmt::print("ratio frame loop CPU still/changing (median): {:.3f} (goal at most 0.1: {})\n",
               still_ratio, still_ratio <= 0.1 ? "met" : "not met");
}

/// The frame loop's rounds against the anchor's while `painter` changes
/// LEFT, then a still round once it is stopped.
int frame_loop_rounds(pid_t server, std::optional<bench::DesktopPainter>& painter) {
    FrameLoop loop;
    if (!loop.ready()) {
        std::fprintf(stderr, "the frame loop could not start (no RIGHT or no LEFT monitor)\n");
        return 1;
    }
    fmt::print("load average before the frame loop: {:.2f}\n", load_average());
    const std::vector<FramePair> pairs = changing_pairs(loop, server);
    painter.reset();
    if (pairs.size() != static_cast<std::size_t>(kPairs)) {
        fmt::print("frame loop: {} of {} pairs did the work; not scored\n", pairs.size(), kPairs);
        return 1;
    }
    std::this_thread::sleep_for(200ms);
    const auto still = loop.measure(server, kFrames);
    if (!still) {
        fmt::print("frame loop, still desktop: {}\n", still.error());
        return 1;
    }
    print_ratios(pairs, *still);
    fmt::print("load average after: {:.2f}\n", load_average());
    return 0;
}

}  // namespace

int main() {
    // A line at a time, so that a long run shows its pairs as they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<pid_t> server = bench::fixture_server();
    if (std::getenv("DISPLAY") == nullptr || !server) {
        std::fprintf(stderr, "run under tools/xvfb-monitors\n");
        return 2;
    }
    // Forked before the frame loop starts its capture threads.
    std::optional<bench::DesktopPainter> painter(std::in_place, bench::Painting::WholeMonitor);
    if (!painter->started()) {
        std::fprintf(stderr, "the painter could not start\n");
        return 1;
    }
    // The workspace's own lines would bury the figures; its errors show.
    const common_skf::ScopedLineSinks quiet([](std::string_view) {}, {});
    return frame_loop_rounds(*server, painter);
}
