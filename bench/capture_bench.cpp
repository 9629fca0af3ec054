// CPU per captured frame of LEFT (1920x1080) on the fixture display: ffmpeg's
// x11grab, then our capture thread with a consumer that takes the slot at
// 60 Hz and gives each buffer back, in alternating rounds, 12 s each, while a
// painter changes the whole monitor 60 times a second. The CPU times of
// ffmpeg's process, of our capture thread alone (the consumer stands in for
// the frame loop, whose cost is measured below) and of the X server, and
// the frames delivered, are read at 2 s and 12 s; CPU per frame is their
// difference over the frames' difference. Then the same rounds, shorter, on
// a still desktop, where the CPU over the same time is compared. Five
// rounds each, ours right after ffmpeg's, and on the changing desktop the
// least xcb capture loop after ours (least_capture_loop.hpp): the floor
// this machine puts under the capture thread. The ratio ours/ffmpeg of each
// round pair, and its median over the rounds, takes out what the machine
// does slowly differently from one round to the next. Printed: the medians,
// the median ratios, our allocations per frame, the X server's CPU with the
// painter alone (in both sides' figures with the X server) and the load
// average before and after.
//
// Then the frame loop with capture on: the screen view's three screens
// showing LEFT's capture (three capture threads, from a saved setup) in a
// window covering RIGHT, drawn by the real renderer at 60 Hz: the mean
// wall time and process CPU of a frame over 300 frames, while the painter
// changes LEFT every frame, against the anchor of a bare GL program
// uploading three frames and drawing three quads into a window of the same
// size at the same pace (bare_gl_frames.hpp, in a child process of its
// own), in alternating rounds; then with LEFT still.
//
//   tools/xvfb-monitors -- build/bench/bench/capture_bench [frame-loop]
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <epoxy/gl.h>

#include "bare_gl_frames.hpp"
#include "bench_figures.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/line_printer.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/desktop.hpp"
#include "data/frame_slot.hpp"
#include "data/screen_capture_worker.hpp"
#include "data/screen_layout.hpp"
#include "data/video_renderer.hpp"
#include "engine/app.hpp"
#include "engine/render/default_plugins.hpp"
#include "fixture_monitor.hpp"
#include "ipc_messages/server_message.hpp"
#include "least_capture_loop.hpp"
#include "platform/x11/screen_capture.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_view_plugin.hpp"

extern char** environ;

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWarmUp = 2s;
constexpr auto kMeasured = 12s;
constexpr auto kStillMeasured = 6s;
constexpr int kRuns = 3;
// The capture figures move more from round to round than the frame loop's.
constexpr int kCaptureRuns = 5;

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpu_seconds(pid_t pid) {
    clockid_t clock{};
    if (clock_getcpuclockid(pid, &clock) != 0) {
        return 0.0;
    }
    return clock_seconds(clock);
}

using bench::load_average;

struct Sample {
    double process = 0.0;
    double server = 0.0;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
};

struct Result {
    double process_per_frame = 0.0;
    double both_per_frame = 0.0;
    double allocations_per_frame = 0.0;
    double fps = 0.0;
    double process_seconds = 0.0;  ///< over the measured time, frames or none
};

Result difference(const Sample& a, const Sample& b, double seconds) {
    const double frames = static_cast<double>(b.frames - a.frames);
    Result r;
    r.process_seconds = b.process - a.process;
    if (frames <= 0.0) {
        return r;
    }
    r.process_per_frame = (b.process - a.process) / frames;
    r.both_per_frame = (b.process - a.process + b.server - a.server) / frames;
    r.allocations_per_frame = static_cast<double>(b.allocations - a.allocations) / frames;
    r.fps = frames / seconds;
    return r;
}

// Another client, in a process of its own so its CPU time counts for
// neither side, that repaints all of LEFT with a new colour 60 times a
// second: every grab has a changed monitor to read.
class Painter {
  public:
    Painter() : pid_(fork()) {
        if (pid_ == 0) {
            paint();
            _exit(0);
        }
    }
    ~Painter() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

  private:
    [[noreturn]] static void paint() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        std::uint32_t colour = 0;
        auto next = Clock::now();
        while (true) {
            colour = (colour + 0x010203) & 0xFFFFFF;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t rect{0, 0, 1920, 1080};
            xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            next += 16667us;
            std::this_thread::sleep_until(next);
        }
    }

    pid_t pid_;
};

/// A child whose standard output we read.
struct Child {
    pid_t pid = 0;
    std::FILE* output = nullptr;
};

/// Starts `args` (a program looked up on PATH) with its standard output on
/// a pipe to us, its standard error on ours or, when `quiet`, nowhere.
std::optional<Child> spawn_reading(std::vector<std::string> args, bool quiet) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    return Child{pid, fdopen(out[0], "r")};
}

std::optional<Result> run_ffmpeg(pid_t server, std::chrono::seconds measured) {
    const char* display = std::getenv("DISPLAY");
    const std::string input = fmt::format("{}+0,0", display);
    const auto ffmpeg = spawn_reading(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "1",
         "-framerate", "60", "-video_size", "1920x1080", "-i", input, "-progress", "pipe:1", "-f",
         "null", "-"},
        true);
    if (!ffmpeg) {
        return std::nullopt;
    }
    const pid_t pid = ffmpeg->pid;
    std::FILE* progress = ffmpeg->output;

    // frame= lines come twice a second; the latest is the count so far.
    std::atomic<std::uint64_t> frames{0};
    std::thread reader([&] {
        char line[256];
        while (std::fgets(line, sizeof line, progress) != nullptr) {
            if (std::strncmp(line, "frame=", 6) == 0) {
                frames = std::strtoull(line + 6, nullptr, 10);
            }
        }
    });
    auto sample = [&] { return Sample{cpu_seconds(pid), cpu_seconds(server), frames.load(), 0}; };
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + kWarmUp);
    const Sample first = sample();
    std::this_thread::sleep_until(start + kWarmUp + measured);
    const Sample last = sample();
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    reader.join();
    std::fclose(progress);
    return difference(first, last, std::chrono::duration<double>(measured).count());
}

/// A capture thread's CPU, the X server's and the frames `frames` counts,
/// sampled at the end of the warm-up and of the measured time.
template <typename Frames>
std::optional<Result> measure_capture_thread(std::thread& thread, pid_t server, Frames frames,
                                             std::chrono::seconds measured) {
    clockid_t thread_clock{};
    if (pthread_getcpuclockid(thread.native_handle(), &thread_clock) != 0) {
        return std::nullopt;
    }
    auto sample = [&] {
        return Sample{clock_seconds(thread_clock), cpu_seconds(server), frames(),
                      g_allocations.load()};
    };
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + kWarmUp);
    const Sample first = sample();
    std::this_thread::sleep_until(start + kWarmUp + measured);
    const Sample last = sample();
    return difference(first, last, std::chrono::duration<double>(measured).count());
}

std::optional<Result> run_ours(pid_t server, std::uint32_t target_id,
                               std::chrono::seconds measured) {
    common_skf::RenderingWindow monitor;
    monitor.id = target_id;
    monitor.name = "LEFT";
    monitor.properties.capture_fps = common_skf::Fps::F60;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<skyloom::FrameSlot>();
    std::thread capture(skyloom::screen_capture_worker,
                        skyloom::ScreenCaptureJob{monitor, "LEFT", stop, slot,
                                                  [] { return platform::x11::open_screen_capture(); }});
    // The frame loop's side: take the newest frame 60 times a second and
    // give its buffer back.
    std::atomic<bool> consuming{true};
    std::thread consumer([&] {
        auto next = Clock::now();
        while (consuming) {
            { auto frame = slot->take(); }
            next += 16667us;
            std::this_thread::sleep_until(next);
        }
    });
    const auto result =
        measure_capture_thread(capture, server, [&] { return slot->frames_put(); }, measured);
    stop->store(true);
    capture.join();
    consuming = false;
    consumer.join();
    return result;
}

/// The least loop of xcb calls that captures LEFT, on a thread of its own.
std::optional<Result> run_least_loop(pid_t server, std::chrono::seconds measured) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    bool ran = false;
    std::thread loop([&] { ran = bench::run_least_capture_loop(1920, 1080, stop, frames); });
    const auto result =
        measure_capture_thread(loop, server, [&] { return frames.load(); }, measured);
    stop = true;
    loop.join();
    return ran ? result : std::nullopt;
}

// The frame loop's three screens stand this far apart, seen from this far in
// front of the middle one.
constexpr float kScreenSpacing = 6.2f;
constexpr float kViewDistance = 12.0f;

/// The anchor's quads where the frame loop's screens show in its 16:9
/// window, so both draw the same pixels.
bench::BareQuads anchor_quads() {
    const skyloom::WorldSize screen = skyloom::screen_world_size(1920, 1080);
    const float half_view_height =
        kViewDistance * std::tan(engine::PerspectiveProjection{}.fov / 2.0f);
    const float half_view_width = half_view_height * 16.0f / 9.0f;
    return {screen.width / 2.0f / half_view_width, screen.height / 2.0f / half_view_height,
            kScreenSpacing / half_view_width};
}

struct FrameCost {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
};

class FrameLoop {
  public:
    explicit FrameLoop(const common_skf::RenderingWindow& left) {
        engine::DefaultPlugins defaults;
        defaults.window.primary_window.reset();
        defaults.window.exit_condition = engine::ExitCondition::DontExit;
        // Paced as the program is, so that a frame of a changing desktop
        // finds a new capture of each screen rather than mostly none.
        defaults.render.frame_limiter = true;
        app_.add_plugin(defaults);
        // The layout actions would move the fixture's monitors: a desktop
        // that keeps them where they are.
        app_.insert_resource(skyloom::AppState{})
            .insert_resource(common_skf::CliArgs{})
            .insert_resource(skyloom::Desktop{
                [] { return common_skf::get_rendering_windows(); },
                [](const common_skf::DisplayPositions&) { return true; },
                [] { return nullptr; }})
            .add_event<skyloom::AppEvents>()
            .add_event<ipc_messages::ServerMessage>();
        app_.add_plugin(skyloom::OneShotPlugin{}).add_plugin(skyloom::ScreenViewPlugin{});
        app_.update();
        const std::optional<engine::Entity> right = bench::fixture_monitor(app_.world(), "RIGHT");
        if (!right) {
            return;
        }
        engine::Window settings;
        settings.mode = engine::WindowMode::borderless_fullscreen(*right);
        const engine::Entity window = app_.world().spawn(settings, engine::PrimaryWindow{});
        const engine::Entity camera = app_.world().spawn(
            engine::Camera{.target = window}, engine::Transform{}, engine::PerspectiveProjection{});

        // Three screens of LEFT side by side, as a saved setup places them.
        skyloom::AppEvents setup{"bench", {}, {left, left, left}};
        for (int i = 0; i < 3; ++i) {
            common_skf::Transform place;
            place.translation = {kScreenSpacing * static_cast<float>(i), 0.0f, 0.0f};
            const glm::quat& r = skyloom::kScreenBaseRotation;
            place.rotation = {r.x, r.y, r.z, r.w};
            setup.transforms.push_back(place);
        }
        app_.send(std::move(setup));
        app_.update();
        for (const auto& renderer :
             engine::Query<const skyloom::VideoRenderer&>(app_.world())) {
            stops_.push_back(renderer.stop);
        }
        // All three in view, whatever the zoom-out chose.
        *app_.world().get<engine::Transform>(camera) =
            engine::Transform::from_xyz(kScreenSpacing, 0, kViewDistance)
                .looking_at({kScreenSpacing, 0, 0}, {0, 1, 0});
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

    FrameCost measure(int frames) {
        for (int i = 0; i < 30; ++i) {
            step();
        }
        const auto wall = Clock::now();
        const double cpu = cpu_seconds(getpid());
        for (int i = 0; i < frames; ++i) {
            step();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - wall).count();
        return {seconds * 1e3 / frames, (cpu_seconds(getpid()) - cpu) * 1e3 / frames};
    }

  private:
    void step() {
        app_.update();
        glFinish();
    }

    engine::App app_;
    std::vector<std::shared_ptr<std::atomic<bool>>> stops_;
    bool ready_ = false;
};

/// The anchor's mean frame over `frames`, from its own process.
std::optional<FrameCost> run_bare_gl_anchor(int frames) {
    const bench::BareQuads quads = anchor_quads();
    const auto anchor = spawn_reading({SKF_BARE_GL_ANCHOR, "1920", "0", "1920", "1080",
                                       fmt::format("{}", quads.half_width),
                                       fmt::format("{}", quads.half_height),
                                       fmt::format("{}", quads.spacing), std::to_string(frames)},
                                      false);
    if (!anchor) {
        return std::nullopt;
    }
    std::optional<FrameCost> cost;
    FrameCost read;
    if (std::fscanf(anchor->output, "%lf %lf", &read.wall_ms, &read.cpu_ms) == 2) {
        cost = read;
    }
    std::fclose(anchor->output);
    int status = 0;
    waitpid(anchor->pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return cost;
}

using bench::median;

/// One of ffmpeg's rounds and the one of ours right after it, so both see
/// the machine as it was then; on a changing desktop, the least loop's after
/// them (on a still one, `least` stays empty).
struct Round {
    Result ffmpeg;
    Result ours;
    Result least;
};

std::vector<Round> alternating_rounds(pid_t server, std::uint32_t left,
                                      std::chrono::seconds measured, bool with_least) {
    std::vector<Round> rounds;
    for (int run = 0; run < kCaptureRuns; ++run) {
        auto theirs = run_ffmpeg(server, measured);
        auto mine = run_ours(server, left, measured);
        auto least = with_least ? run_least_loop(server, measured) : std::optional<Result>(Result{});
        if (theirs && mine && least) {
            rounds.push_back({*theirs, *mine, *least});
        }
    }
    return rounds;
}

/// The median over the rounds of one side's figure.
double median_of(const std::vector<Round>& rounds, Result Round::*side, double Result::*figure) {
    std::vector<double> values;
    for (const auto& round : rounds) {
        values.push_back(round.*side.*figure);
    }
    return median(std::move(values));
}

/// The median over the rounds of one side's figure over ffmpeg's.
double median_ratio(const std::vector<Round>& rounds, Result Round::*side,
                    double Result::*figure) {
    std::vector<double> values;
    for (const auto& round : rounds) {
        values.push_back(round.*side.*figure / round.ffmpeg.*figure);
    }
    return median(std::move(values));
}

/// The X server's CPU per painted frame with the painter alone: the part of
/// the figures with the X server that neither capture causes.
double painter_alone_server_ms(pid_t server) {
    const Painter painter;
    std::this_thread::sleep_for(kWarmUp);
    const double before = cpu_seconds(server);
    std::this_thread::sleep_for(kStillMeasured);
    const double frames = std::chrono::duration<double>(kStillMeasured).count() * 60.0;
    return (cpu_seconds(server) - before) / frames * 1e3;
}

/// ffmpeg's rounds and ours, on a changing and on a still desktop.
int capture_rounds(pid_t server, std::uint32_t left) {
    fmt::print("load average before: {:.2f}\n", load_average());
    const double painter_server_ms = painter_alone_server_ms(server);
    std::vector<Round> changing;
    {
        const Painter painter;
        changing = alternating_rounds(server, left, kMeasured, true);
    }
    const std::vector<Round> still = alternating_rounds(server, left, kStillMeasured, false);
    if (changing.empty() || still.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    // "<label> <fps> frames/s, <cpu> <ms> ms/frame, <cpu short> + X server <ms> ms/frame"
    const auto print_side = [&](std::string_view label, Result Round::*side, std::string_view cpu,
                                std::string_view cpu_short) {
        fmt::print("{} {:.1f} frames/s, {} {:.3f} ms/frame, {} + X server {:.3f} ms/frame\n", label,
                   median_of(changing, side, &Result::fps), cpu,
                   median_of(changing, side, &Result::process_per_frame) * 1e3, cpu_short,
                   median_of(changing, side, &Result::both_per_frame) * 1e3);
    };
    print_side("ffmpeg x11grab:", &Round::ffmpeg, "process", "process");
    print_side("our capture:   ", &Round::ours, "capture thread", "thread");
    print_side("least xcb loop:", &Round::least, "its thread", "thread");
    fmt::print("X server with the painter alone: {:.3f} ms/frame\n", painter_server_ms);
    fmt::print("least xcb loop/ffmpeg, the floor under the next two: thread {:.2f}, with the X "
               "server {:.2f}\n",
               median_ratio(changing, &Round::least, &Result::process_per_frame),
               median_ratio(changing, &Round::least, &Result::both_per_frame));
    fmt::print("ratio capture thread ours/ffmpeg: {:.2f} (goal at most 0.5)\n",
               median_ratio(changing, &Round::ours, &Result::process_per_frame));
    fmt::print("ratio capture with the X server ours/ffmpeg: {:.2f} (goal at most 0.9)\n",
               median_ratio(changing, &Round::ours, &Result::both_per_frame));
    fmt::print("still desktop over {} s: ffmpeg {:.1f} ms CPU, our capture thread {:.1f} ms CPU\n",
               kStillMeasured.count(),
               median_of(still, &Round::ffmpeg, &Result::process_seconds) * 1e3,
               median_of(still, &Round::ours, &Result::process_seconds) * 1e3);
    fmt::print("ratio still desktop ours/ffmpeg: {:.3f} (goal at most 0.1)\n",
               median_ratio(still, &Round::ours, &Result::process_seconds));
    fmt::print("ratio allocations per frame on the hand-over path: {:.2f} (goal at most 0)\n",
               median_of(changing, &Round::ours, &Result::allocations_per_frame));
    fmt::print("load average after the capture rounds: {:.2f}\n", load_average());
    return 0;
}

/// The frame loop's rounds against the anchor's, then a still round.
int frame_loop_rounds() {
    std::optional<common_skf::RenderingWindow> left_monitor;
    for (const auto& m : common_skf::get_rendering_windows()) {
        if (m.name == "LEFT") {
            left_monitor = m;
        }
    }
    if (!left_monitor) {
        std::fprintf(stderr, "no LEFT monitor\n");
        return 1;
    }
    FrameLoop loop(*left_monitor);
    if (!loop.ready()) {
        std::fprintf(stderr, "the frame loop could not start\n");
        return 1;
    }
    constexpr int kFrames = 300;
    std::vector<double> ratios;
    std::vector<double> ours_cpu;
    std::vector<double> ours_wall;
    std::vector<double> bare_cpu;
    std::vector<double> bare_wall;
    {
        const Painter painter;
        for (int run = 0; run < kRuns; ++run) {
            const auto bare = run_bare_gl_anchor(kFrames);
            if (!bare) {
                std::fprintf(stderr, "the bare GL anchor could not start\n");
                return 1;
            }
            const FrameCost changing = loop.measure(kFrames);
            ratios.push_back(changing.cpu_ms / bare->cpu_ms);
            ours_cpu.push_back(changing.cpu_ms);
            ours_wall.push_back(changing.wall_ms);
            bare_cpu.push_back(bare->cpu_ms);
            bare_wall.push_back(bare->wall_ms);
        }
    }
    std::this_thread::sleep_for(200ms);
    const FrameCost still = loop.measure(kFrames);
    const double changing_cpu = median(ours_cpu);
    fmt::print("frame loop, 3 screens, changing desktop: {:.2f} ms wall, {:.2f} ms CPU a frame\n",
               median(ours_wall), changing_cpu);
    fmt::print("frame loop, 3 screens, still desktop: {:.2f} ms wall, {:.2f} ms CPU a frame\n",
               still.wall_ms, still.cpu_ms);
    fmt::print("bare GL anchor, 3 uploads and 3 quads: {:.2f} ms wall, {:.2f} ms CPU a frame\n",
               median(bare_wall), median(bare_cpu));
    fmt::print("ratio frame loop CPU changing/bare GL anchor: {:.2f} (goal at most 1.15)\n",
               median(ratios));
    fmt::print("ratio frame loop CPU still/changing: {:.3f} (goal at most 0.1)\n",
               still.cpu_ms / changing_cpu);
    fmt::print("load average after: {:.2f}\n", load_average());
    return 0;
}

}  // namespace

/// With "frame-loop", only the frame loop's rounds.
int main(int argc, char** argv) {
    const char* server_pid = std::getenv("SKF_XVFB_PID");
    if (std::getenv("DISPLAY") == nullptr || server_pid == nullptr) {
        std::fprintf(stderr, "run under tools/xvfb-monitors\n");
        return 2;
    }
    const auto server = static_cast<pid_t>(std::atoi(server_pid));
    auto facility = platform::x11::open_screen_capture();
    if (!facility) {
        std::fprintf(stderr, "%s\n", facility.error().message.c_str());
        return 1;
    }
    std::uint32_t left = 0;
    const auto targets = (*facility)->targets().value();
    for (const auto& t : targets) {
        if (t.title == "LEFT") {
            left = t.id;
        }
    }
    common_skf::ScopedLineSinks quiet([](std::string_view) {}, {});

    const bool frame_loop_only = argc > 1 && std::string_view(argv[1]) == "frame-loop";
    if (!frame_loop_only) {
        if (const int failed = capture_rounds(server, left); failed != 0) {
            return failed;
        }
    } else {
        fmt::print("load average before: {:.2f}\n", load_average());
    }
    return frame_loop_rounds();
}
