// CPU per captured frame of LEFT (1920x1080) on the fixture display: ffmpeg's
// x11grab against our capture thread, whose consumer takes each frame from
// the slot as it comes, reads its paint stamp and gives its buffer back (it
// stands in for the frame loop, measured elsewhere; taking every frame, it
// leaves none to the slot's replacing). Five scenes, nine pairs each, the
// pairs' order alternating (ffmpeg then ours, ours then ffmpeg):
//   - all of LEFT repainted 60 times a second, the pointer still;
//   - a 640x360 region of it repainted (a video in a window), the rest still,
//     with the bytes a frame taken from our slot uploads;
//   - all of LEFT repainted and the pointer moved over it every frame;
//   - LEFT still and the pointer moved over it every frame;
//   - a still desktop.
// Each side runs 1 s, then its CPU, the X server's and its frames are read,
// and again 4 s later. Every pair also measures the painter alone, so that
// the X server's CPU a capture causes is the server's with the capture less
// the server's with the painter alone; and on the first scene the least xcb
// capture loop (least_capture_loop.hpp), the floor this machine puts under
// the capture thread. A goal is judged on the upper quartile of the pairs'
// ratios, all of which are printed.
//
// In the three scenes that change LEFT every paint stamps its number
// (paint_stamp.hpp), and each side's delivered pictures are decoded: ours
// from the slot, the least loop's from its buffer, ffmpeg's in a run of its
// own that grabs only the stamp's area as raw video through a pipe. Each
// side and pair prints its paints, frames delivered, distinct pictures and
// pictures lost. The painter's phase against the capture's grid moves by a
// fifth of a period from pair to pair, and the last pair paints at 59.94 Hz.
// Such a scene in which our distinct pictures are under 0.97 of the paints
// in any pair is not scored.
//
// A side that delivers under 55 frames a second on a changing desktop (on a
// still one, ours: no first picture), ends before it is stopped or has a
// clock that cannot be read did not do the work: the program says why and
// exits with 1, scoring nothing of that scene.
//
//   tools/xvfb-monitors -- build/bench/bench/capture_bench [--self-check-halved]
//
// --self-check-halved runs the region scene with our side passing on only
// every other frame it is handed, a capture that drops every other paint:
// the check must fail it.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "bench_figures.hpp"
#include "capture/frame_slot.hpp"
#include "capture/screen_capture_worker.hpp"
#include "common_skf/common_monitor_handler.hpp"
#include "common_skf/line_printer.hpp"
#include "desktop_painter.hpp"
#include "ffmpeg_grab.hpp"
#include "least_capture_loop.hpp"
#include "paint_stamp.hpp"
#include "picture_tally.hpp"
#include "platform/x11/screen_capture.hpp"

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
using bench::failed;
using bench::load_average;
using bench::Measured;
using bench::Painting;
using bench::PaintPace;
using bench::Pictures;

constexpr auto kWarmUp = 1s;
constexpr auto kMeasured = 4s;
constexpr auto kFfmpegStartLimit = 10s;
constexpr int kPairs = 9;
/// Under this, a side on a changing desktop skipped frames it was to read.
constexpr double kLeastFps = 55.0;
/// Under this share of the paints seen as distinct pictures, our capture
/// missed paints.
constexpr double kLeastSeen = 0.97;
/// How often our consumer looks at the slot: far more often than frames come.
constexpr auto kSlotPoll = 1ms;

/// Set by --self-check-halved: our side passes on every other frame only.
bool g_halved = false;

// The last line a capture thread printed, for the reason of a failure.
std::mutex g_printed_mutex;
std::string g_printed;

// Told when a capture thread says it started: its grid starts then.
std::function<void()> g_on_capture_start;

std::string last_printed() {
    const std::lock_guard lock(g_printed_mutex);
    return g_printed.empty() ? "nothing" : g_printed;
}

void note_printed(std::string_view line) {
    const std::lock_guard lock(g_printed_mutex);
    g_printed = line;
    if (line.starts_with("Started screen capture") && g_on_capture_start) {
        g_on_capture_start();
    }
}

/// While it lives, a capture thread's start aligns the painter to it.
class PainterAligned {
  public:
    explicit PainterAligned(bench::DesktopPainter* painter) {
        const std::lock_guard lock(g_printed_mutex);
        if (painter != nullptr) {
            g_on_capture_start = [painter] { painter->align(Clock::now()); };
        }
    }
    ~PainterAligned() {
        const std::lock_guard lock(g_printed_mutex);
        g_on_capture_start = nullptr;
    }
    PainterAligned(const PainterAligned&) = delete;
    PainterAligned& operator=(const PainterAligned&) = delete;
};

struct Sample {
    Clock::time_point at;
    double process = 0.0;
    double server = 0.0;
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    std::uint64_t paints = 0;
    Pictures pictures;
};

/// One side over the measured time.
struct Leg {
    double seconds = 0.0;
    double process = 0.0;  ///< CPU seconds of the side (none for the painter alone)
    double server = 0.0;   ///< the X server's CPU seconds
    double frames = 0.0;
    double allocations = 0.0;
    double paints = 0.0;
    Pictures pictures;
    /// Ours only: the bytes a frame taken from the slot uploads, its
    /// changed rectangle (whole when it has none).
    double uploaded = 0.0;

    double fps() const { return frames / seconds; }
    double seen() const { return static_cast<double>(pictures.distinct) / paints; }
    double process_ms() const { return process / frames * 1e3; }
    double server_ms() const { return server / frames * 1e3; }
};

Leg difference(const Sample& a, const Sample& b) {
    return {std::chrono::duration<double>(b.at - a.at).count(),
            b.process - a.process,
            b.server - a.server,
            static_cast<double>(b.frames - a.frames),
            static_cast<double>(b.allocations - a.allocations),
            static_cast<double>(b.paints - a.paints),
            b.pictures.since(a.pictures)};
}

std::uint64_t paints_of(const bench::DesktopPainter* painter) {
    return painter != nullptr ? painter->frames() : 0;
}

/// Samples at the end of the warm-up and of the measured time.
Measured<Leg> measure(const std::function<Measured<Sample>()>& sample) {
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + kWarmUp);
    const auto first = sample();
    if (!first) {
        return failed(first.error());
    }
    std::this_thread::sleep_until(start + kWarmUp + kMeasured);
    const auto last = sample();
    if (!last) {
        return failed(last.error());
    }
    if (last->at <= first->at) {
        return failed("no time passed between its two samples");
    }
    return difference(*first, *last);
}

Measured<Leg> delivering(Measured<Leg> leg, std::string_view side) {
    if (leg && leg->fps() < kLeastFps) {
        return failed(fmt::format("{} delivered {:.2f} frames/s, under {}", side, leg->fps(),
                                  kLeastFps));
    }
    return leg;
}

/// A leg of one of ffmpeg's grabs, `sample` reading it. Its start-up, which
/// takes a loaded machine seconds, is no part of its warm-up.
template <typename Grab>
Measured<Leg> run_grab(Measured<std::unique_ptr<Grab>> grab, std::string_view side,
                       const std::function<Measured<Sample>(const Grab&)>& sample) {
    if (!grab) {
        return failed(grab.error());
    }
    Grab& ffmpeg = **grab;
    ffmpeg.wait_for_first(kFfmpegStartLimit);
    const auto leg = measure([&]() -> Measured<Sample> {
        if (const auto status = ffmpeg.ended()) {
            return failed(fmt::format("{} ended early, with status {}", side, *status));
        }
        return sample(ffmpeg);
    });
    grab->reset();
    return delivering(leg, side);
}

Measured<Leg> run_ffmpeg(pid_t server) {
    return run_grab<bench::FfmpegGrab>(
        bench::FfmpegGrab::start(server, 100ms), "ffmpeg", [](const bench::FfmpegGrab& ffmpeg) {
            return ffmpeg.latest().map([](const bench::GrabSample& s) {
                return Sample{s.at, s.process, s.server, s.frames, 0};
            });
        });
}

/// ffmpeg's grab of the stamp alone: the pictures it delivers.
Measured<Leg> run_ffmpeg_pictures(const bench::DesktopPainter& painter) {
    return run_grab<bench::FfmpegStampGrab>(
        bench::FfmpegStampGrab::start(painter.first_code()), "ffmpeg's stamp grab",
        [&](const bench::FfmpegStampGrab& ffmpeg) -> Measured<Sample> {
            const Pictures pictures = ffmpeg.pictures();
            return Sample{.at = Clock::now(),
                          .frames = pictures.frames,
                          .paints = painter.frames(),
                          .pictures = pictures};
        });
}

/// A capture thread's CPU, the X server's and what `count` adds;
/// a thread that ended before it was stopped did not do the work.
Measured<Leg> measure_thread(std::thread& thread, const std::atomic<bool>& ended,
                             std::string_view side, pid_t server,
                             const std::function<void(Sample&)>& count) {
    const auto clock = bench::thread_cpu_clock(thread.native_handle(), side);
    if (!clock) {
        return failed(clock.error());
    }
    return measure([&]() -> Measured<Sample> {
        const auto at = Clock::now();
        const auto process = bench::clock_seconds(*clock, side);
        const auto x_server = bench::server_cpu_seconds(server);
        if (ended.load()) {
            return failed(fmt::format("{} ended before it was stopped", side));
        }
        if (!process || !x_server) {
            return failed(!process ? process.error() : x_server.error());
        }
        Sample sample{at, *process, *x_server, 0, g_allocations.load()};
        count(sample);
        return sample;
    });
}

/// The paint number a frame from the slot shows.
std::optional<std::uint32_t> stamp_of(const platform::CapturedFrame& frame) {
    return bench::read_stamp(bench::stamp_in_monitor(frame.bytes().data(), frame.width()),
                             std::size_t{frame.width()} * 4);
}

Measured<Leg> run_ours(pid_t server, std::uint32_t target_id, bench::DesktopPainter* painter) {
    const bool changing = painter != nullptr;
    const PainterAligned aligned(painter);
    common_skf::RenderingWindow monitor;
    monitor.id = target_id;
    monitor.name = "LEFT";
    monitor.properties.capture_fps = common_skf::Fps::F60;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<skyloom::FrameSlot>();
    std::atomic<bool> ended{false};
    std::thread capture([&, job = skyloom::ScreenCaptureJob{
                                monitor, "LEFT", stop, slot,
                                [] { return platform::x11::open_screen_capture(); }}]() mutable {
        skyloom::screen_capture_worker(std::move(job));
        ended = true;
    });
    // The frame loop's side: take each frame as it comes, read its stamp
    // and give its buffer back.
    std::atomic<bool> consuming{true};
    bench::PictureTally pictures(painter != nullptr ? painter->first_code() : 0);
    double uploaded_bytes = 0.0;
    double taken = 0.0;
    std::thread consumer([&] {
        std::uint64_t handed = 0;
        while (consuming) {
            if (auto frame = slot->take(); frame && (!g_halved || handed++ % 2 == 0)) {
                const auto area = frame->changed_area().value_or(
                    platform::FrameArea{0, 0, frame->width(), frame->height()});
                uploaded_bytes += 4.0 * area.width * area.height;
                taken += 1.0;
                pictures.note(stamp_of(*frame));
            }
            std::this_thread::sleep_for(kSlotPoll);
        }
    });
    // A still monitor is handed over once, its first picture, which a
    // loaded machine may take the warm-up and more to get.
    std::uint64_t frames_put = 0;
    auto leg = measure_thread(capture, ended, "our capture thread", server, [&](Sample& s) {
        frames_put = slot->frames_put();
        s.frames = frames_put;
        s.paints = paints_of(painter);
        s.pictures = pictures.counts();
    });
    stop->store(true);
    capture.join();
    consuming = false;
    consumer.join();
    if (!leg) {
        return failed(fmt::format("{} (it printed: {})", leg.error(), last_printed()));
    }
    leg->uploaded = taken > 0.0 ? uploaded_bytes / taken : 0.0;
    if (!changing && frames_put == 0) {
        return failed("our capture thread handed over no picture");
    }
    if (!changing) {
        return leg;
    }
    return delivering(leg, "our capture thread");
}

/// The least loop of xcb calls that captures LEFT, on a thread of its own.
Measured<Leg> run_least_loop(pid_t server, bench::DesktopPainter& painter) {
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    bench::PictureTally pictures(painter.first_code());
    bool ran = false;
    std::thread loop([&] {
        ran = bench::run_least_capture_loop(1920, 1080, stop, pictures,
                                            [&](Clock::time_point grid) { painter.align(grid); });
        ended = true;
    });
    const auto leg = measure_thread(loop, ended, "the least xcb loop", server, [&](Sample& s) {
        s.pictures = pictures.counts();
        s.frames = s.pictures.frames;
        s.paints = painter.frames();
    });
    stop = true;
    loop.join();
    if (!ran) {
        return failed("the least xcb loop had no display or shared memory");
    }
    return delivering(leg, "the least xcb loop");
}

/// The X server with the painter alone: what no capture causes.
Measured<Leg> run_painter_alone(pid_t server, const bench::DesktopPainter& painter) {
    return delivering(measure([&]() -> Measured<Sample> {
                          const auto at = Clock::now();
                          const auto x_server = bench::server_cpu_seconds(server);
                          if (!x_server) {
                              return failed(x_server.error());
                          }
                          return Sample{at, 0.0, *x_server, painter.frames(), 0};
                      }),
                      "the painter");
}

struct Scene {
    std::string_view name;
    std::optional<Painting> painting;  ///< none: a still desktop
    bool with_least = false;
};

/// One pair's sides; on a still desktop, no painter, no ffmpeg stamp grab
/// and no least loop.
struct Pair {
    PaintPace pace;
    Leg ffmpeg;
    Leg ffmpeg_pictures;
    Leg ours;
    Leg painter;
    Leg least;

    /// The X server's CPU a frame that a side's capture causes.
    double caused_ms(const Leg Pair::*side) const {
        const Leg& leg = this->*side;
        return (leg.server - painter.server / painter.seconds * leg.seconds) / leg.frames * 1e3;
    }
};

/// The painter's pace in pair `index`: its phase a fifth of a period later
/// from pair to pair, and in the last pair 59.94 Hz, which sweeps every
/// phase.
PaintPace pace_of(int index) {
    if (index == kPairs - 1) {
        return {.hertz = 60000.0 / 1001.0};
    }
    return {.phase = (index % 5) / 5.0};
}

Measured<Pair> run_pair(const Scene& scene, int index, pid_t server, std::uint32_t left) {
    Pair pair{.pace = pace_of(index)};
    std::optional<bench::DesktopPainter> painter;
    if (scene.painting) {
        painter.emplace(*scene.painting, pair.pace);
    }
    bench::DesktopPainter* const painting = painter ? &*painter : nullptr;
    using Run = std::function<Measured<Leg>()>;
    std::vector<std::pair<Leg*, Run>> legs{
        {&pair.ffmpeg, [&] { return run_ffmpeg(server); }},
        {&pair.ours, [&] { return run_ours(server, left, painting); }}};
    if (painter && bench::stamps(*scene.painting)) {
        legs.emplace(legs.begin() + 1, &pair.ffmpeg_pictures,
                     Run([&] { return run_ffmpeg_pictures(*painter); }));
    }
    if (painter) {
        legs.emplace(legs.begin(), &pair.painter,
                     Run([&] { return run_painter_alone(server, *painter); }));
    }
    if (scene.with_least) {
        legs.emplace_back(&pair.least, [&] { return run_least_loop(server, *painter); });
    }
    // Odd pairs run their legs the other way round.
    if (index % 2 == 1) {
        std::reverse(legs.begin(), legs.end());
    }
    for (auto& [leg, run] : legs) {
        auto measured = run();
        if (!measured) {
            return failed(measured.error());
        }
        *leg = *measured;
    }
    return pair;
}

/// "; pictures at 60.00 Hz, phase 0.2: ffmpeg 300 paints, 300 frames, 299
/// distinct, 1 lost; ours ...".
std::string pictures_text(const Scene& scene, const Pair& p) {
    const auto side = [](std::string_view name, const Leg& leg) {
        // Said only when they happen: frames the slot replaced before ours
        // took them (one may be on its way at a sample), and frames with no
        // whole stamp.
        std::string notes;
        if (std::abs(static_cast<double>(leg.pictures.frames) - leg.frames) > 1.0) {
            notes += fmt::format(" ({} decoded)", leg.pictures.frames);
        }
        if (leg.pictures.unreadable > 0) {
            notes += fmt::format(" ({} with no whole paint)", leg.pictures.unreadable);
        }
        return fmt::format("{} {:.0f} paints, {:.0f} frames{}, {} distinct, {} lost", name,
                           leg.paints, leg.frames, notes, leg.pictures.distinct,
                           leg.pictures.lost);
    };
    std::string text =
        fmt::format("; pictures, painter at {:.2f} Hz, phase {:.1f}: {}; {}", p.pace.hertz,
                    p.pace.phase, side("ffmpeg", p.ffmpeg_pictures), side("ours", p.ours));
    if (scene.with_least) {
        text += "; " + side("least", p.least);
    }
    return text;
}

void print_pair(const Scene& scene, int index, const Pair& p) {
    // On a still desktop ours hands over nothing: its CPU over the time.
    const auto side = [&](std::string_view name, const Leg& leg) {
        return scene.painting || &leg != &p.ours
                   ? fmt::format("{} {:.1f} frames/s {:.3f} ms", name, leg.fps(), leg.process_ms())
                   : fmt::format("{} {:.1f} ms CPU over {:.1f} s", name, leg.process * 1e3,
                                 leg.seconds);
    };
    std::string line = fmt::format("{}, pair {} of {} ({} first): {}, {}", scene.name, index + 1,
                                   kPairs, index % 2 == 0 ? "ffmpeg" : "ours",
                                   side("ffmpeg", p.ffmpeg), side("ours", p.ours));
    if (scene.with_least) {
        line += ", " + side("least", p.least);
    }
    if (scene.painting) {
        line += fmt::format("; X server caused a frame: ffmpeg {:.3f} ms, ours {:.3f} ms",
                            p.caused_ms(&Pair::ffmpeg), p.caused_ms(&Pair::ours));
        if (scene.with_least) {
            line += fmt::format(", least {:.3f} ms", p.caused_ms(&Pair::least));
        }
        line += fmt::format(" (painter alone: {:.1f} frames/s, X server {:.3f} ms a frame)",
                            p.painter.fps(), p.painter.server_ms());
        if (bench::stamps(*scene.painting)) {
            line += pictures_text(scene, p);
        }
    }
    fmt::print("{}\n", line);
}

using PairFigure = std::function<double(const Pair&)>;

std::vector<double> per_pair(const std::vector<Pair>& pairs, const PairFigure& figure) {
    std::vector<double> values;
    for (const Pair& p : pairs) {
        values.push_back(figure(p));
    }
    return values;
}

/// "ratio <what>: pairs a b c ... (n pairs), upper quartile q (goal at most g: met)"; a
/// ratio over a figure not above 0 cannot be scored, and the goal is then not met.
void print_ratio(std::string_view what, const std::vector<Pair>& pairs, const PairFigure& ours,
                 const PairFigure& theirs, std::optional<double> goal) {
    std::vector<double> ratios;
    std::string listed;
    bool scorable = true;
    for (const Pair& p : pairs) {
        const double below = theirs(p);
        scorable = scorable && below > 0.0;
        ratios.push_back(below > 0.0 ? ours(p) / below : 0.0);
        listed += below > 0.0 ? fmt::format(" {:.3f}", ratios.back()) : std::string(" n/a");
    }
    std::string line = fmt::format("ratio {}: pairs{} ({} pairs)", what, listed, pairs.size());
    if (!scorable) {
        line += goal ? fmt::format(", not scored: a pair's ffmpeg figure was not above 0 (goal "
                                   "at most {}: not met)",
                                   *goal)
                     : std::string(", not scored: a pair's ffmpeg figure was not above 0");
    } else {
        const double quartile = bench::percentile(ratios, 75.0);
        line += fmt::format(", upper quartile {:.3f}", quartile);
        if (goal) {
            line += fmt::format(" (goal at most {}: {})", *goal, quartile <= *goal ? "met" : "not met");
        }
    }
    fmt::print("{}\n", line);
}

double median_of(const std::vector<Pair>& pairs, const PairFigure& figure) {
    return bench::median(per_pair(pairs, figure));
}

const PairFigure kFfmpegProcess = [](const Pair& p) { return p.ffmpeg.process_ms(); };
const PairFigure kOursThread = [](const Pair& p) { return p.ours.process_ms(); };
const PairFigure kLeastThread = [](const Pair& p) { return p.least.process_ms(); };
const PairFigure kFfmpegCaused = [](const Pair& p) { return p.caused_ms(&Pair::ffmpeg); };
const PairFigure kOursCaused = [](const Pair& p) { return p.caused_ms(&Pair::ours); };
const PairFigure kLeastCaused = [](const Pair& p) { return p.caused_ms(&Pair::least); };

void print_changing_medians(const Scene& scene, const std::vector<Pair>& pairs) {
    fmt::print("{}, medians a frame: ffmpeg process {:.3f} ms, X server caused {:.3f} ms; our "
               "capture thread {:.3f} ms, X server caused {:.3f} ms; X server with the painter "
               "alone {:.3f} ms\n",
               scene.name, median_of(pairs, kFfmpegProcess), median_of(pairs, kFfmpegCaused),
               median_of(pairs, kOursThread), median_of(pairs, kOursCaused),
               median_of(pairs, [](const Pair& p) { return p.painter.server_ms(); }));
}

void print_whole_monitor(const Scene& scene, const std::vector<Pair>& pairs) {
    print_changing_medians(scene, pairs);
    fmt::print("{}, least xcb loop medians a frame: thread {:.3f} ms, X server caused {:.3f} ms\n",
               scene.name, median_of(pairs, kLeastThread), median_of(pairs, kLeastCaused));
    print_ratio("least xcb loop/ffmpeg thread, the floor under ours", pairs, kLeastThread,
                kFfmpegProcess, std::nullopt);
    // What a capture that reads the whole monitor costs, however lean: the
    // region round's goal is set so that it could not be met this way.
    print_ratio("least xcb loop and the X server CPU it causes/ffmpeg, a whole-monitor read "
                "against the region round's goal",
                pairs, [](const Pair& p) { return kLeastThread(p) + kLeastCaused(p); },
                [](const Pair& p) { return kFfmpegProcess(p) + kFfmpegCaused(p); }, std::nullopt);
    print_ratio("capture thread ours/ffmpeg, pointer still", pairs, kOursThread, kFfmpegProcess,
                0.5);
    print_ratio("X server CPU the capture causes ours/ffmpeg", pairs, kOursCaused, kFfmpegCaused,
                1.0);
    const auto allocations = per_pair(pairs, [](const Pair& p) {
        return p.ours.allocations / p.ours.frames;
    });
    const double quartile = bench::percentile(allocations, 75.0);
    fmt::print("allocations per frame on the hand-over path: upper quartile {:.2f} (goal at most "
               "0: {})\n",
               quartile, quartile <= 0.0 ? "met" : "not met");
}

void print_region(const Scene& scene, const std::vector<Pair>& pairs) {
    print_changing_medians(scene, pairs);
    print_ratio("capture thread ours/ffmpeg, a region changing", pairs, kOursThread,
                kFfmpegProcess, std::nullopt);
    print_ratio("capture thread and the X server CPU it causes ours/ffmpeg, a region changing",
                pairs, [](const Pair& p) { return kOursThread(p) + kOursCaused(p); },
                [](const Pair& p) { return kFfmpegProcess(p) + kFfmpegCaused(p); }, 0.35);
    // The painter's 640x360 region.
    constexpr double kRegionBytes = 640.0 * 360.0 * 4.0;
    const double quartile = bench::percentile(
        per_pair(pairs, [](const Pair& p) { return p.ours.uploaded; }), 75.0);
    fmt::print("bytes uploaded a frame taken, a region changing: upper quartile {:.0f}, {:.2f}x "
               "the region's {:.0f} (goal at most 1.1: {})\n",
               quartile, quartile / kRegionBytes, kRegionBytes,
               quartile <= 1.1 * kRegionBytes ? "met" : "not met");
}

void print_pointer(const Scene& scene, const std::vector<Pair>& pairs) {
    print_changing_medians(scene, pairs);
    print_ratio("capture thread ours/ffmpeg, pointer moving", pairs, kOursThread, kFfmpegProcess,
                0.6);
    print_ratio("X server CPU the capture causes ours/ffmpeg, pointer moving", pairs,
                kOursCaused, kFfmpegCaused, std::nullopt);
}

void print_pointer_alone(const Scene& scene, const std::vector<Pair>& pairs) {
    print_changing_medians(scene, pairs);
    print_ratio("capture thread and the X server CPU it causes ours/ffmpeg, a still desktop "
                "with the pointer moving",
                pairs, [](const Pair& p) { return kOursThread(p) + kOursCaused(p); },
                [](const Pair& p) { return kFfmpegProcess(p) + kFfmpegCaused(p); }, 0.15);
}

void print_still(const Scene& scene, const std::vector<Pair>& pairs) {
    const double seconds = std::chrono::duration<double>(kMeasured).count();
    const PairFigure ffmpeg = [](const Pair& p) { return p.ffmpeg.process / p.ffmpeg.seconds; };
    const PairFigure ours = [](const Pair& p) { return p.ours.process / p.ours.seconds; };
    fmt::print("{} over {} s, medians: ffmpeg {:.1f} ms CPU, our capture thread {:.1f} ms CPU\n",
               scene.name, seconds, median_of(pairs, ffmpeg) * seconds * 1e3,
               median_of(pairs, ours) * seconds * 1e3);
    print_ratio("still desktop ours/ffmpeg", pairs, ours, ffmpeg, 0.1);
}

/// "distinct pictures over paints, ours: pairs ... (lowest l; at least 0.97
/// in every pair: met)" over the pairs that did the work; true when all
/// nine saw the paints.
bool print_seen(const Scene& scene, const std::vector<Pair>& pairs) {
    std::string listed;
    double lowest = 1.0;
    int saw = 0;
    for (const Pair& p : pairs) {
        const double seen = p.ours.paints > 0.0 ? p.ours.seen() : 0.0;
        listed += fmt::format(" {:.3f}", seen);
        lowest = std::min(lowest, seen);
        saw += seen >= kLeastSeen ? 1 : 0;
    }
    const bool all = saw == kPairs;
    fmt::print(
        "{}, distinct pictures over paints, ours: pairs{} (lowest {:.3f}; at least {} in "
        "every pair: {})\n",
        scene.name, listed, lowest, kLeastSeen, all ? "met" : "not met");
    if (!all) {
        fmt::print("{}: {} of {} pairs saw the paints; not scored\n", scene.name, saw, kPairs);
    }
    return all;
}

/// ffmpeg's rounds and ours in every scene (the region alone when
/// self-checking); 1 when a pair did not do the work or missed paints.
int capture_rounds(pid_t server, std::uint32_t left) {
    struct Shown {
        Scene scene;
        void (*print)(const Scene&, const std::vector<Pair>&);
    };
    const std::vector<Shown> scenes{
        {{"whole monitor changing", Painting::WholeMonitor, true}, print_whole_monitor},
        {{"640x360 region changing", Painting::Region, false}, print_region},
        {{"whole monitor changing, pointer moving", Painting::WholeAndPointer, false},
         print_pointer},
        {{"still desktop, pointer moving", Painting::PointerOnly, false}, print_pointer_alone},
        {{"still desktop", std::nullopt, false}, print_still}};
    int result = 0;
    for (const Shown& shown : scenes) {
        if (g_halved && shown.scene.painting != Painting::Region) {
            continue;
        }
        fmt::print("load average before {}: {:.2f}\n", shown.scene.name, load_average());
        std::vector<Pair> pairs;
        for (int i = 0; i < kPairs; ++i) {
            auto pair = run_pair(shown.scene, i, server, left);
            if (!pair) {
                fmt::print("{}, pair {} of {}: {}\n", shown.scene.name, i + 1, kPairs,
                           pair.error());
                continue;
            }
            print_pair(shown.scene, i, *pair);
            pairs.push_back(*pair);
        }
        // A changing scene whose pairs missed paints is not scored.
        const bool stamped = shown.scene.painting && bench::stamps(*shown.scene.painting);
        bool scored = !stamped || print_seen(shown.scene, pairs);
        if (pairs.size() != static_cast<std::size_t>(kPairs)) {
            fmt::print("{}: {} of {} pairs did the work; not scored\n", shown.scene.name,
                       pairs.size(), kPairs);
            scored = false;
        }
        if (scored) {
            shown.print(shown.scene, pairs);
        } else {
            result = 1;
        }
    }
    fmt::print("load average after the capture rounds: {:.2f}\n", load_average());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // A line at a time, so that a long run shows its pairs as they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--self-check-halved") {
            std::fprintf(stderr, "usage: capture_bench [--self-check-halved]\n");
            return 2;
        }
        g_halved = true;
    }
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
    std::optional<std::uint32_t> left;
    const auto targets = (*facility)->targets();
    for (const auto& t : targets ? *targets : std::vector<platform::CaptureTarget>{}) {
        if (t.title == "LEFT") {
            left = t.id;
        }
    }
    if (!left) {
        std::fprintf(stderr, "no LEFT monitor to capture\n");
        return 1;
    }
    const common_skf::ScopedLineSinks kept(note_printed, {});
    return capture_rounds(server, *left);
}
