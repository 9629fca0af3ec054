#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>

// Another X client, in a process of its own so that its CPU counts for no
// capturer, that changes LEFT (1920x1080 at the root's top left) 60 times a
// second (or at the pace given): every grab has a changed monitor to read.
// Each paint stamps its number (paint_stamp.hpp) as its colour, so a
// capture's picture says which paint it shows. It is forked, so a program makes it before it
// starts any thread.

namespace bench {

enum class Painting : std::uint8_t {
    WholeMonitor,     ///< all of LEFT filled with a new colour
    Region,           ///< a 640x360 region (a video in a window), the rest still
    WholeAndPointer,  ///< all of LEFT, and the pointer moved over it (XTest)
    PointerOnly       ///< LEFT still, the pointer moved over it (XTest)
};

/// Whether the painting changes LEFT, so that its paints are stamped.
constexpr bool stamps(Painting painting) { return painting != Painting::PointerOnly; }

/// When the paints fall: `hertz` a second, `phase` of a period after each
/// point of the grid the painter is aligned to.
struct PaintPace {
    double hertz = 60.0;
    double phase = 0.0;
};

class DesktopPainter {
  public:
    explicit DesktopPainter(Painting painting, PaintPace pace = {});
    ~DesktopPainter();
    DesktopPainter(const DesktopPainter&) = delete;
    DesktopPainter& operator=(const DesktopPainter&) = delete;

    /// False when the painter's process could not be made.
    bool started() const { return pid_ > 0; }

    /// Frames painted so far, each one seen by the X server; paint n of a
    /// painting that stamps stamps the number first_code() + n.
    std::uint64_t frames() const;
    std::uint32_t first_code() const { return first_code_; }

    /// The paints from the next on fall on a grid through `origin` (a
    /// capture's own grid, so that the pace's phase is the phase against
    /// it); until then, on one through the painter's start.
    void align(std::chrono::steady_clock::time_point origin);

  private:
    /// In memory shared with the painter's process.
    struct Shared {
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::int64_t> origin_ns{0};
    };

    std::uint32_t first_code_ = 0;
    pid_t pid_ = -1;
    Shared* shared_ = nullptr;
};

}  // namespace bench
