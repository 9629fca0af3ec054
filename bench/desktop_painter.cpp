/*
 * Forks a child process that draws on the X root window at a steady pace and counts its paints in
 * memory shared with the parent. The constructor maps that memory and sets the grid's origin
 * before the fork, so the child finds a usable origin at its first read. From then on the parent
 * passes down only a new origin, and the child passes back only its count. The child loops until a
 * signal ends it, which the destructor sends before it unmaps the memory.
 */
#include "desktop_painter.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "paint_stamp.hpp"
#include "x_client.hpp"

namespace bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr xcb_rectangle_t kWholeMonitor{0, 0, 1920, 1080};
constexpr xcb_rectangle_t kRegion{200, 200, 640, 360};

/// The first point after `now` of the grid through `origin`, `period` apart.
Clock::time_point first_after(Clock::time_point now, Clock::time_point origin,
                              Clock::duration period) {
    // Division truncates toward zero, hence the step down for a `now` before `origin`. With a
    // period of 10, since = 25 gives 30, since = 20 also gives 30 (strictly after), and since = -5
    // gives 0.
    const auto since = now - origin;
    auto steps = since / period;
    if (since < Clock::duration::zero() && since % period != Clock::duration::zero()) {
        --steps;  // toward minus infinity
    }
    return origin + (steps + 1) * period;
}

/// Paints numbered from `first` on.
[[noreturn]] void paint(Painting painting, PaintPace pace, std::uint32_t first,
                        std::atomic<std::uint64_t>& frames,
                        const std::atomic<std::int64_t>& origin_ns) {
    // Opened after the fork, so the child shares no X connection with its parent.
    const auto x = XClient::open();
    if (!x) {
        _exit(1);
    }
    xcb_connection_t* c = x->connection();
    const xcb_window_t root = x->root();
    const xcb_gcontext_t gc = x->gc();
    const xcb_rectangle_t rect = painting == Painting::Region ? kRegion : kWholeMonitor;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / pace.hertz));
    const auto offset = std::chrono::duration_cast<Clock::duration>(period * pace.phase);
    const auto grid = [&](std::int64_t ns) {
        return Clock::time_point(std::chrono::nanoseconds(ns)) + offset;
    };
    std::int64_t origin = origin_ns.load();
    auto next = first_after(Clock::now(), grid(origin), period);
    std::uint64_t frame = 0;
    while (true) {
        std::this_thread::sleep_until(next);
        if (stamps(painting)) {
            const std::uint32_t colour =
                stamp_colour(static_cast<std::uint32_t>((first + frame) % PaintStamp::kCodes));
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
        }
        if (painting == Painting::WholeAndPointer || painting == Painting::PointerOnly) {
            // Back and forth over LEFT's middle, a step each frame.
            const auto step = static_cast<int>(frame % 800);
            // Steps 0 to 399 go right from 400 to 1198, steps 400 to 799 come back from 1200 to
            // 402.
            const auto x = static_cast<std::int16_t>(400 + (step < 400 ? step : 800 - step) * 2);
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, 540, 0);
        }
        // The frame counts once the server has done it.
        x->round_trip();
        frames.fetch_add(1, std::memory_order_relaxed);
        ++frame;
        if (const std::int64_t moved = origin_ns.load(); moved != origin) {
            origin = moved;
            next = first_after(Clock::now(), grid(origin), period);
        } else {
            // Counted from the planned time, not from now, so a late paint does not shift those
            // after it.
            next += period;
        }
    }
}

/// Each painter's numbers start where the one before's could end, so a
/// picture left by an earlier painter reads as none of the new one's.
std::uint32_t g_next_first = 0;

}  // namespace

DesktopPainter::DesktopPainter(Painting painting, PaintPace pace) : first_code_(g_next_first) {
    g_next_first = (g_next_first + PaintStamp::kCodesEach) % PaintStamp::kCodes;
    void* shared =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // pid_ stays -1, so started() is false and frames() gives 0.
    if (shared == MAP_FAILED) {
        return;
    }
    shared_ = new (shared) Shared;
    shared_->origin_ns = std::chrono::nanoseconds(Clock::now().time_since_epoch()).count();
    pid_ = fork();
    if (pid_ == 0) {
        // It paints for us alone: it goes when we do, however we end.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Never returns, so the child runs none of the caller's code.
        paint(painting, pace, first_code_, shared_->frames, shared_->origin_ns);
    }
}

DesktopPainter::~DesktopPainter() {
    // The check matters: kill with -1 would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (shared_ != nullptr) {
        munmap(shared_, sizeof(Shared));
    }
}

std::uint64_t DesktopPainter::frames() const {
    return pid_ > 0 && shared_ != nullptr ? shared_->frames.load(std::memory_order_relaxed) : 0;
}

// The child reads the origin after a paint, so one it already waits for keeps the old grid.
void DesktopPainter::align(Clock::time_point origin) {
    if (shared_ != nullptr) {
        shared_->origin_ns = std::chrono::nanoseconds(origin.time_since_epoch()).count();
    }
}

}  // namespace bench
