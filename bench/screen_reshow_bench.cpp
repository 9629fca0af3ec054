// A monitor shown again, as the shell asks it: skyloom on a three-monitor X
// server of its own (LEFT and MID shown, RIGHT the glasses' monitor, no
// glasses), served its shell link here, with a painter changing a region of
// LEFT 120 times a second and LEFT captured as often, so that every tick of
// the frame loop has a new picture to draw: a tick with nothing new draws
// nothing, and at the monitor's own 60 the two clocks' drift leaves such a
// tick now and then, which would read as a long frame.
// Two rounds: MID shown again while it is shown, then MID removed and shown
// again, 40 times each (or the number given).
//
// Each round prints, before and after it, the workspace's RssAnon, threads
// and descriptors and the System V segments the X server has attached (the
// SYSV lines of its maps); and the frame loop's longest frame during a
// showing, taken as the longest wait between two pictures on RIGHT (watched
// through Damage on a connection of its own), beside the anchor: the longest
// one in quiet stretches just as long, one before each showing. Goals:
// RssAnon within 2 MiB, threads, descriptors and segments as many, the
// longest frame at most 2 frame intervals. The load average is printed.
//
// A run that did not do its work fails (exit status 1): the workspace did not
// start or ended, a showing or removal it did not report, or no pictures
// seen on RIGHT.
//
//   tools/bench screen_reshow_bench [SHOWINGS]      (default 40)
#include <poll.h>

#include <xcb/damage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.hpp"
#include "desktop_painter.hpp"
#include "linked_workspace.hpp"
#include "workspace_process.hpp"
#include "x_client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace message = ipc_messages::server_message;

// Xvfb's monitors report 0 Hz: the frame loop runs at 60.
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kGoalFrames = 2.0;
constexpr long kGoalAnonKib = 2048;
// Draws closer together than this are one picture.
constexpr auto kOnePicture = 3ms;
constexpr auto kStepWait = 20s;
// After a showing is reported: its first frames reach the texture.
constexpr auto kShowingTail = 300ms;
constexpr auto kQuiet = 500ms;

/// When the workspace's window on RIGHT drew a new picture, from Damage on
/// the root of a connection of its own, watched on a thread of its own.
class PictureWatch {
  public:
    PictureWatch() : x_(bench::XClient::open()) {
        if (!x_) {
            return;
        }
        xcb_connection_t* c = x_->connection();
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        const auto* extension = xcb_get_extension_data(c, &xcb_damage_id);
        if (extension == nullptr || !extension->present) {
            return;
        }
        // Raw rectangles: every draw is reported, none needs a subtract.
        const auto cookie = xcb_damage_create_checked(c, xcb_generate_id(c), x_->root(),
                                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            return;
        }
        notify_ = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
        thread_ = std::thread([this] { watch(); });
    }
    PictureWatch(const PictureWatch&) = delete;
    PictureWatch& operator=(const PictureWatch&) = delete;
    ~PictureWatch() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool watching() const { return thread_.joinable(); }

    std::vector<Clock::time_point> pictures() const {
        std::lock_guard lock(mutex_);
        return pictures_;
    }

  private:
    void watch() {
        xcb_connection_t* c = x_->connection();
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        while (!stop_ && xcb_connection_has_error(c) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if ((event->response_type & 0x7f) == notify_ &&
                    damage->area.x >= bench::kLinkedRightX) {
                    seen(Clock::now());
                }
                std::free(event);
            }
            poll(&fd, 1, 20);
        }
    }

    void seen(Clock::time_point at) {
        std::lock_guard lock(mutex_);
        if (pictures_.empty() || at - pictures_.back() > kOnePicture) {
            pictures_.push_back(at);
        }
    }

    std::optional<bench::XClient> x_;
    std::uint8_t notify_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> pictures_;
    std::thread thread_;
};

struct Window {
    Clock::time_point from;
    Clock::time_point to;
};

/// The longest wait between two pictures that overlaps the window, in ms;
/// 0 when no two pictures bound one.
double longest_wait_ms(const std::vector<Clock::time_point>& pictures, const Window& w) {
    double longest = 0.0;
    for (std::size_t i = 1; i < pictures.size(); ++i) {
        if (pictures[i] >= w.from && pictures[i - 1] <= w.to) {
            longest = std::max(
                longest,
                std::chrono::duration<double, std::milli>(pictures[i] - pictures[i - 1]).count());
        }
    }
    return longest;
}

struct Usage {
    long anon_kib = 0;
    long threads = 0;
    long descriptors = 0;
    long server_segments = 0;
};

std::optional<Usage> usage(pid_t workspace, pid_t server) {
    const auto anon = bench::status_field(workspace, "RssAnon");
    const auto threads = bench::status_field(workspace, "Threads");
    const auto descriptors = bench::open_descriptors(workspace);
    const auto segments = bench::attached_sysv_segments(server);
    if (!anon || !threads || !descriptors || !segments) {
        return std::nullopt;
    }
    return Usage{*anon, *threads, *descriptors, *segments};
}

/// The workspace, its link and what it printed.
struct Workspace {
    bench::WorkspaceRun& run;
    bench::ShellEnd& shell;
    pid_t server;

    /// Waits until the output holds `count` lines starting with each of
    /// `starts`, serving the link; false when the run ended or the wait ran out.
    bool wait_for_lines(std::initializer_list<std::pair<const char*, long>> starts) {
        const auto until = Clock::now() + kStepWait;
        while (Clock::now() < until && run.running()) {
            shell.serve();
            if (std::all_of(starts.begin(), starts.end(), [&](const auto& s) {
                    return run.lines_starting(s.first) >= s.second;
                })) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::fprintf(stderr, "screen_reshow_bench: the workspace did not report a step:\n%s\n",
                     run.output().c_str());
        return false;
    }

    long lines(const char* start) const { return run.lines_starting(start); }

    /// Its usage a second from now, once its threads are back to `threads`
    /// (the old captures ended) or 5 s have passed.
    std::optional<Usage> settled_usage(std::optional<long> threads) {
        const auto until = Clock::now() + 5s;
        while (threads && Clock::now() < until &&
               bench::status_field(run.pid(), "Threads").value_or(0) > *threads) {
            shell.serve();
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(1s);
        shell.serve();
        return usage(run.pid(), server);
    }
};

constexpr const char* kStarted = "Started screen capture for monitor: ";
constexpr const char* kStopped = "Stopping screen capture for monitor: ";
constexpr const char* kRemoved = "Removing Entity ";

struct RoundFigures {
    Usage before;
    Usage after;
    std::vector<Window> showings;
    std::vector<Window> quiet;
};

/// `showings` showings of the monitor, each removed first when `remove_first`;
/// nullopt when the workspace did not do one.
std::optional<RoundFigures> round(Workspace& w, const common_skf::RenderingWindow& monitor,
                                  int showings, bool remove_first) {
    RoundFigures figures;
    const auto before = w.settled_usage(std::nullopt);
    if (!before) {
        return std::nullopt;
    }
    figures.before = *before;
    for (int i = 0; i < showings; ++i) {
        const Clock::time_point quiet = Clock::now();
        std::this_thread::sleep_for(kQuiet);
        figures.quiet.push_back({quiet, Clock::now()});
        const long started = w.lines(kStarted);
        const long stopped = w.lines(kStopped);
        if (remove_first) {
            const long removed = w.lines(kRemoved);
            if (!w.shell.send(message::Deactivate{monitor}) ||
                !w.wait_for_lines({{kRemoved, removed + 1}, {kStopped, stopped + 1}})) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(kShowingTail);
        }
        const Clock::time_point from = Clock::now();
        if (!w.shell.send(message::Activate{monitor}) ||
            !w.wait_for_lines({{kStarted, started + 1}, {kStopped, stopped + 1}})) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kShowingTail);
        figures.showings.push_back({from, Clock::now()});
    }
    const auto after = w.settled_usage(figures.before.threads);
    if (!after) {
        return std::nullopt;
    }
    figures.after = *after;
    return figures;
}

const char* met(bool good) {
    return good ? "met" : "not met";
}

/// False when no pictures were seen on RIGHT.
bool print_round(const char* name, const RoundFigures& f,
                 const std::vector<Clock::time_point>& pictures) {
    std::vector<double> showing_ms;
    std::vector<double> quiet_ms;
    for (const Window& w : f.showings) {
        showing_ms.push_back(longest_wait_ms(pictures, w));
    }
    for (const Window& w : f.quiet) {
        quiet_ms.push_back(longest_wait_ms(pictures, w));
    }
    const long picture_count = std::count_if(pictures.begin(), pictures.end(), [&](auto t) {
        return std::any_of(f.quiet.begin(), f.quiet.end(),
                           [t](const Window& w) { return t >= w.from && t <= w.to; });
    });
    const double quiet_seconds =
        static_cast<double>(f.quiet.size()) * std::chrono::duration<double>(kQuiet).count();
    const double longest = *std::max_element(showing_ms.begin(), showing_ms.end());
    const double anchor = *std::max_element(quiet_ms.begin(), quiet_ms.end());
    const long anon_change = f.after.anon_kib - f.before.anon_kib;
    const bool same_counts = f.after.threads == f.before.threads &&
                             f.after.descriptors == f.before.descriptors &&
                             f.after.server_segments == f.before.server_segments;

    std::printf("round %s: %zu showings\n", name, f.showings.size());
    std::printf("  RssAnon %.1f MiB -> %.1f MiB (%+ld KiB), goal within %ld KiB: %s\n",
                f.before.anon_kib / 1024.0, f.after.anon_kib / 1024.0, anon_change, kGoalAnonKib,
                met(std::labs(anon_change) <= kGoalAnonKib));
    std::printf(
        "  threads %ld -> %ld, descriptors %ld -> %ld, X server's attached segments %ld -> %ld, "
        "goal as many: %s\n",
        f.before.threads, f.after.threads, f.before.descriptors, f.after.descriptors,
        f.before.server_segments, f.after.server_segments, met(same_counts));
    std::printf(
        "  longest frame during a showing %.1f ms (%.2f frame intervals; median of the showings' "
        "%.1f ms), goal at most %.0f: %s\n",
        longest, longest / kFrameMs, bench::median(showing_ms), kGoalFrames,
        met(longest <= kGoalFrames * kFrameMs));
    std::printf(
        "  anchor, quiet stretches of %.0f ms: longest frame %.1f ms (%.2f frame intervals; "
        "median %.1f ms), %.1f pictures a second on RIGHT\n",
        std::chrono::duration<double, std::milli>(kQuiet).count(), anchor, anchor / kFrameMs,
        bench::median(quiet_ms), static_cast<double>(picture_count) / quiet_seconds);
    std::fflush(stdout);
    return picture_count > 0;
}

int reshow(int showings) {
    // Forked before any thread starts.
    bench::DesktopPainter painter(bench::Painting::Region, bench::PaintPace{.hertz = 120.0});
    PictureWatch watch;
    if (!painter.started() || !watch.watching()) {
        std::fputs("screen_reshow_bench: no painter, or RIGHT cannot be watched\n", stderr);
        return 1;
    }
    bench::LinkedWorkspace linked;
    if (!bench::set_up(linked, "screen_reshow_bench", common_skf::Fps::F120)) {
        return 1;
    }
    Workspace w{linked.run, *linked.shell, linked.server};
    if (!w.wait_for_lines({{kStarted, 2}})) {
        return 1;
    }
    std::printf("load average at the start %s\n", bench::load_text().c_str());
    const auto shown_again = round(w, linked.mid, showings, false);
    const auto removed_and_shown =
        shown_again ? round(w, linked.mid, showings, true) : std::nullopt;
    if (!shown_again || !removed_and_shown) {
        std::fputs("screen_reshow_bench: the run did not do its work; no figures\n", stderr);
        return 1;
    }
    const auto pictures = watch.pictures();
    const bool seen = print_round("MID shown while shown", *shown_again, pictures) &&
                      print_round("MID removed and shown", *removed_and_shown, pictures);
    std::printf("load average at the end %s\n", bench::load_text().c_str());
    if (!seen) {
        std::fputs("screen_reshow_bench: no pictures seen on RIGHT; no figures\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::run_on_linked_fixture(argc, argv);
    char* end = nullptr;
    const long showings = argc < 2 ? 40 : std::strtol(argv[1], &end, 10);
    if (showings < 1 || (end != nullptr && *end != '\0')) {
        std::fputs("usage: screen_reshow_bench [SHOWINGS]  (at least 1; default 40)\n", stderr);
        return 2;
    }
    return reshow(static_cast<int>(showings));
}
