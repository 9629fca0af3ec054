// From a change on the desktop to the glasses' picture: skyloom on the
// fixture (LEFT shown as a screen, RIGHT the glasses' monitor), a painter on
// one X connection stamping each frame's number, as eight black or white
// blocks, into LEFT's top-left corner at 60 Hz, and a watcher on a second
// connection reading those blocks where the workspace's window on RIGHT shows
// them, at 500 Hz or more, matching each new code to the frame that painted
// it. Prints the latency's p50 and p99 (in ms and frame intervals), the codes
// that never reached the window, the watcher's rate and the load average.
// Goals at a load below 4: p50 at most 1.5 frame intervals, p99 at most 2.5,
// and at least 0.97 of the painted frames shown.
//
// A run that did not do its work fails (exit status 1): the blocks not found
// on RIGHT, a watcher slower than 500 Hz, the workspace ended, or fewer
// than 100 codes matched.
//
//   tools/bench desktop_latency_bench [SECONDS]      (default 20)
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.hpp"
#include "command.hpp"
#include "under_fixture.hpp"
#include "workspace_process.hpp"
#include "x_client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBits = 8;
constexpr int kBlock = 96;  // pixels of LEFT per block side
constexpr auto kFrame = std::chrono::microseconds(16'667);
constexpr auto kWatchPeriod = 1ms;
// Codes matched for a p99 to mean something; frames the workspace skips
// (the newest capture wins) are a figure, not a failure.
constexpr std::size_t kFewestMatched = 100;
// Goals, in frame intervals and as a share of the painted frames.
constexpr double kGoalP50 = 1.5;
constexpr double kGoalP99 = 2.5;
constexpr double kGoalShown = 0.97;
constexpr std::int16_t kRightX = 1920;
constexpr std::uint16_t kRightWidth = 1920;
constexpr std::uint16_t kRightHeight = 1080;

/// The code's blocks in one request, so no capture sees half a code: bit i
/// is block i from the left, white for 1.
void stamp(const bench::XClient& x, std::uint32_t code, std::vector<std::uint32_t>& pixels) {
    constexpr int width = kBits * kBlock;
    pixels.resize(static_cast<std::size_t>(width) * kBlock);
    for (int row = 0; row < kBlock; ++row) {
        for (int column = 0; column < width; ++column) {
            const bool on = (code >> (column / kBlock)) & 1u;
            pixels[static_cast<std::size_t>(row * width + column)] = on ? 0xffffffu : 0u;
        }
    }
    xcb_put_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), x.gc(), width, kBlock, 0, 0,
                  0, x.depth(), static_cast<std::uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
}

/// The rest of LEFT in mid grey, so nothing else there changes.
void paint_background(const bench::XClient& x) {
    const std::uint32_t grey = 0x808080;
    xcb_change_gc(x.connection(), x.gc(), XCB_GC_FOREGROUND, &grey);
    const xcb_rectangle_t left{0, 0, 1920, 1080};
    xcb_poly_fill_rectangle(x.connection(), x.root(), x.gc(), 1, &left);
}

/// Pixels of a root rectangle as 0xRRGGBB; empty when the read fails.
std::vector<std::uint32_t> read(const bench::XClient& x, std::int16_t left, std::int16_t top,
                                std::uint16_t width, std::uint16_t height) {
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> reply(
        xcb_get_image_reply(x.connection(),
                            xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), left,
                                          top, width, height, ~0u),
                            nullptr),
        std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < width * height * 4) {
        return {};
    }
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.get()));
    std::vector<std::uint32_t> out(data, data + width * height);
    for (auto& p : out) {
        p &= 0xffffffu;
    }
    return out;
}

bool bright(std::uint32_t rgb) {
    return ((rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff)) > 3 * 128;
}

struct Point {
    int x = 0;
    int y = 0;
};

std::vector<std::uint32_t> right_after(const bench::XClient& painter, const bench::XClient& watcher,
                                       std::uint32_t code) {
    std::vector<std::uint32_t> scratch;
    stamp(painter, code, scratch);
    painter.round_trip();
    std::this_thread::sleep_for(500ms);
    return read(watcher, kRightX, 0, kRightWidth, kRightHeight);
}

/// Where each block shows on RIGHT: the pixels that turn bright when the
/// block alone is white, averaged. Nullopt when a block shows nowhere.
std::optional<std::array<Point, kBits>> find_blocks(const bench::XClient& painter,
                                                    const bench::XClient& watcher) {
    const auto dark = right_after(painter, watcher, 0);
    std::array<Point, kBits> found{};
    for (int bit = 0; bit < kBits && !dark.empty(); ++bit) {
        const auto shown = right_after(painter, watcher, 1u << bit);
        long count = 0, sx = 0, sy = 0;
        for (int y = 0; y < kRightHeight && !shown.empty(); ++y) {
            for (int x = 0; x < kRightWidth; ++x) {
                const auto i = static_cast<std::size_t>(y * kRightWidth + x);
                if (bright(shown[i]) && !bright(dark[i])) {
                    ++count;
                    sx += x;
                    sy += y;
                }
            }
        }
        if (count < 16) {
            std::fprintf(stderr, "desktop_latency_bench: block %d does not show on RIGHT\n", bit);
            return std::nullopt;
        }
        found[static_cast<std::size_t>(bit)] = {static_cast<int>(sx / count),
                                                static_cast<int>(sy / count)};
    }
    return found;
}

/// The code RIGHT shows at the blocks' places, from a read of the rectangle
/// at (left, top) `width` wide.
std::uint32_t decode(const std::vector<std::uint32_t>& shown,
                     const std::array<Point, kBits>& blocks, int left, int top, int width) {
    std::uint32_t code = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const Point& p = blocks[static_cast<std::size_t>(bit)];
        if (bright(shown[static_cast<std::size_t>((p.y - top) * width + (p.x - left))])) {
            code |= 1u << bit;
        }
    }
    return code;
}

/// Two codes of alternating bits read back as painted: the blocks were found.
bool blocks_read_back(const bench::XClient& painter, const bench::XClient& watcher,
                      const std::array<Point, kBits>& blocks) {
    for (const std::uint32_t code : {0x55u, 0xaau}) {
        const auto shown = right_after(painter, watcher, code);
        if (shown.empty() || decode(shown, blocks, 0, 0, kRightWidth) != code) {
            std::fprintf(stderr, "desktop_latency_bench: code %#x does not read back on RIGHT\n",
                         code);
            return false;
        }
    }
    return true;
}

/// The frames the painter stamped: when each was sent, by frame number.
struct Stamps {
    explicit Stamps(std::size_t frames) : sent(frames) {}
    std::vector<std::atomic<std::int64_t>> sent;  // ns since the clock's epoch; 0 not yet
    std::atomic<long> last{-1};
};

void paint(const bench::XClient& x, Stamps& stamps, const std::atomic<bool>& stop) {
    std::vector<std::uint32_t> scratch;
    auto next = Clock::now();
    for (std::size_t n = 0; n < stamps.sent.size() && !stop; ++n) {
        std::this_thread::sleep_until(next);
        next += kFrame;
        stamps.sent[n] = Clock::now().time_since_epoch().count();
        stamps.last = static_cast<long>(n);
        stamp(x, static_cast<std::uint32_t>(n % (1u << kBits)), scratch);
        x.round_trip();
    }
}

struct Watched {
    std::vector<double> latencies_ms;
    long reads = 0;
    double seconds = 0;
};

/// Reads the blocks' rectangle until the painter has done, noting each new
/// code's delay from the latest frame that painted it.
Watched watch(const bench::XClient& x, const std::array<Point, kBits>& blocks, const Stamps& stamps,
              const std::atomic<bool>& painted) {
    int left = kRightWidth, top = kRightHeight, right = 0, bottom = 0;
    for (const Point& p : blocks) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const auto width = static_cast<std::uint16_t>(right - left + 1);
    const auto height = static_cast<std::uint16_t>(bottom - top + 1);
    Watched out;
    std::optional<std::uint32_t> previous;
    const auto start = Clock::now();
    for (auto next = start; !painted; next += kWatchPeriod) {
        std::this_thread::sleep_until(next);
        const auto shown = read(x, static_cast<std::int16_t>(kRightX + left),
                                static_cast<std::int16_t>(top), width, height);
        const auto now = Clock::now();
        ++out.reads;
        if (shown.empty()) {
            continue;
        }
        const std::uint32_t code = decode(shown, blocks, left, top, width);
        const long last = stamps.last;
        if (code == previous || last < 0) {
            continue;
        }
        previous = code;
        // The latest frame with this code: frames a whole cycle old are
        // far beyond any delay measured here.
        const long frame =
            last - static_cast<long>((static_cast<std::uint32_t>(last) - code) % (1u << kBits));
        if (frame < 0) {
            continue;
        }
        const Clock::time_point sent{Clock::duration(stamps.sent[static_cast<std::size_t>(frame)])};
        out.latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

int measure(std::chrono::seconds length) {
    const auto cli = bench::output_of({SKYLOOM_DEMO_HELPER_PROGRAM, "cli-args", "RIGHT", "LEFT"});
    auto painter = bench::XClient::open();
    auto watcher = bench::XClient::open();
    if (!cli || !painter || !watcher) {
        std::fputs("desktop_latency_bench: no X server or no command line\n", stderr);
        return 1;
    }
    paint_background(*painter);
    // The pointer off LEFT, so no cursor is drawn into its capture.
    xcb_warp_pointer(painter->connection(), XCB_NONE, painter->root(), 0, 0, 0, 0, 3839, 1079);
    std::vector<std::uint32_t> scratch;
    stamp(*painter, 0, scratch);
    painter->round_trip();
    bench::WorkspaceRun run;
    if (!run.prepare() || !run.start(SKYLOOM_PROGRAM, *cli)) {
        return 1;
    }
    if (!run.wait_for_output("Pipelines is ready", 60s)) {
        std::fprintf(stderr, "desktop_latency_bench: the workspace did not start:\n%s\n",
                     run.output().c_str());
        return 1;
    }
    std::this_thread::sleep_for(2500ms);
    const auto blocks = find_blocks(*painter, *watcher);
    if (!blocks || !blocks_read_back(*painter, *watcher, *blocks)) {
        return 1;
    }

    Stamps stamps(static_cast<std::size_t>(length / kFrame));
    std::atomic<bool> stop{false};
    std::atomic<bool> painted{false};
    std::thread painting([&] {
        paint(*painter, stamps, stop);
        std::this_thread::sleep_for(200ms);  // the last frames' way through
        painted = true;
    });
    const Watched seen = watch(*watcher, *blocks, stamps, painted);
    painting.join();
    const bool alive = run.running();
    run.stop();

    const long frames = stamps.last + 1;
    const double rate = static_cast<double>(seen.reads) / seen.seconds;
    if (!alive || rate < 500.0 || seen.latencies_ms.size() < kFewestMatched) {
        std::fprintf(stderr,
                     "desktop_latency_bench: the run did not do its work (workspace %s, watcher "
                     "%.0f Hz, %zu of %ld codes seen); no figures\n",
                     alive ? "running" : "ended", rate, seen.latencies_ms.size(), frames);
        return 1;
    }
    const double interval = std::chrono::duration<double, std::milli>(kFrame).count();
    const double p50 = bench::percentile(seen.latencies_ms, 50);
    const double p99 = bench::percentile(seen.latencies_ms, 99);
    const double load = bench::load_average();
    std::printf(
        "desktop change to the glasses' picture: %zu of %ld frames seen (%ld never "
        "shown), watcher %.0f Hz\n",
        seen.latencies_ms.size(), frames, frames - static_cast<long>(seen.latencies_ms.size()),
        rate);
    const double shown = static_cast<double>(seen.latencies_ms.size()) / static_cast<double>(frames);
    std::printf("  p50 %.1f ms (%.2f frame intervals), goal at most %.1f: %s\n", p50,
                p50 / interval, kGoalP50, p50 <= kGoalP50 * interval ? "met" : "not met");
    std::printf("  p99 %.1f ms (%.2f frame intervals), goal at most %.1f: %s\n", p99,
                p99 / interval, kGoalP99, p99 <= kGoalP99 * interval ? "met" : "not met");
    std::printf("  frames shown %.3f of those painted, goal at least %.2f: %s\n", shown,
                kGoalShown, shown >= kGoalShown ? "met" : "not met");
    std::printf("  load average %s%s\n", bench::load_text().c_str(),
                load >= 4.0 ? " (above 4: the goals hold at a load below 4)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_under_fixture_without_display(argc, argv);
    return bench::measure_for_seconds(argc, argv, "desktop_latency_bench", 20, 5, measure);
}
