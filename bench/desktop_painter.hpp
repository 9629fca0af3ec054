#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

// Another X client, in a process of its own so that its CPU counts for no
// capturer, that changes LEFT (1920x1080 at the root's top left) 60 times a
// second: every grab has a changed monitor to read. It is forked, so a
// program makes it before it starts any thread.

namespace bench {

enum class Painting : std::uint8_t {
    WholeMonitor,   ///< all of LEFT filled with a new colour
    Region,         ///< a 640x360 region (a video in a window), the rest still
    WholeAndPointer, ///< all of LEFT, and the pointer moved over it (XTest)
    PointerOnly      ///< LEFT still, the pointer moved over it (XTest)
};

class DesktopPainter {
  public:
    explicit DesktopPainter(Painting painting);
    ~DesktopPainter();
    DesktopPainter(const DesktopPainter&) = delete;
    DesktopPainter& operator=(const DesktopPainter&) = delete;

    /// False when the painter's process could not be made.
    bool started() const { return pid_ > 0; }

    /// Frames painted so far, each one seen by the X server.
    std::uint64_t frames() const;

  private:
    pid_t pid_ = -1;
    /// In memory shared with the painter's process.
    std::atomic<std::uint64_t>* frames_ = nullptr;
};

}  // namespace bench
