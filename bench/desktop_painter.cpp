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

#include "x_client.hpp"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr xcb_rectangle_t kWholeMonitor{0, 0, 1920, 1080};
constexpr xcb_rectangle_t kRegion{200, 200, 640, 360};

[[noreturn]] void paint(Painting painting, std::atomic<std::uint64_t>& frames) {
    const auto x = XClient::open();
    if (!x) {
        _exit(1);
    }
    xcb_connection_t* c = x->connection();
    const xcb_window_t root = x->root();
    const xcb_gcontext_t gc = x->gc();
    const xcb_rectangle_t rect = painting == Painting::Region ? kRegion : kWholeMonitor;
    std::uint32_t colour = 0;
    std::uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (true) {
        if (painting != Painting::PointerOnly) {
            colour = (colour + 0x010203) & 0xFFFFFF;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
        }
        if (painting == Painting::WholeAndPointer || painting == Painting::PointerOnly) {
            // Back and forth over LEFT's middle, a step each frame.
            const auto step = static_cast<int>(frame % 800);
            const auto x = static_cast<std::int16_t>(400 + (step < 400 ? step : 800 - step) * 2);
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, 540, 0);
        }
        // The frame counts once the server has done it.
        x->round_trip();
        frames.fetch_add(1, std::memory_order_relaxed);
        ++frame;
        next += 16667us;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

DesktopPainter::DesktopPainter(Painting painting) {
    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return;
    }
    frames_ = new (shared) std::atomic<std::uint64_t>(0);
    pid_ = fork();
    if (pid_ == 0) {
        // It paints for us alone: it goes when we do, however we end.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        paint(painting, *frames_);
    }
}

DesktopPainter::~DesktopPainter() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (frames_ != nullptr) {
        munmap(frames_, sizeof(std::atomic<std::uint64_t>));
    }
}

std::uint64_t DesktopPainter::frames() const {
    return pid_ > 0 && frames_ != nullptr ? frames_->load(std::memory_order_relaxed) : 0;
}

}  // namespace bench
