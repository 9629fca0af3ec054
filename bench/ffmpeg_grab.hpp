#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench_figures.hpp"
#include "picture_tally.hpp"
#include "test_support/child_process.hpp"

// ffmpeg's x11grab of LEFT (1920x1080 at the root's top left, 60 frames a
// second, the pointer drawn) into nothing, the side our capture is held
// against. Its progress is read as it comes: at the end of each block its
// CPU and the X server's are read, so each sample's frames and clocks agree.

namespace bench {

/// What one progress block reports, with the clocks read at its end.
struct GrabSample {
    std::chrono::steady_clock::time_point at;
    double process = 0.0;      ///< ffmpeg's CPU seconds
    double server = 0.0;       ///< the X server's CPU seconds
    std::uint64_t frames = 0;  ///< grabbed so far
};

class FfmpegGrab {
  public:
    /// Starts ffmpeg (on PATH) on the display, a progress block every
    /// `period`; its own messages go nowhere. Interrupted and waited for,
    /// with its reader, when dropped.
    static Measured<std::unique_ptr<FfmpegGrab>> start(pid_t server,
                                                       std::chrono::milliseconds period);
    ~FfmpegGrab();
    FfmpegGrab(const FfmpegGrab&) = delete;
    FfmpegGrab& operator=(const FfmpegGrab&) = delete;

    /// The last block's sample.
    Measured<GrabSample> latest() const;

    /// Waits until the first block has come, or `limit` has passed.
    void wait_for_first(std::chrono::steady_clock::duration limit) const;

    /// ffmpeg's exit code once it has ended.
    std::optional<int> ended();

    pid_t pid() const { return pid_; }

  private:
    FfmpegGrab(test_support::ChildProcess child, pid_t server);
    void read(pid_t server);
    void note_block(pid_t server, std::uint64_t frames);

    test_support::ChildProcess child_;
    const pid_t pid_;
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::optional<GrabSample> latest_;
    std::optional<std::string> failure_;
    std::thread reader_;
};

/// ffmpeg's x11grab of the paint stamp's area alone (60 frames a second, no
/// pointer) as raw bgr0 frames through its standard output, each decoded as
/// it comes: the pictures ffmpeg delivers. It runs apart from FfmpegGrab, so
/// that the CPU figure stays that of a grab of the whole monitor into
/// nothing.
class FfmpegStampGrab {
  public:
    /// Counts the paints of the painter whose numbers start at `first`.
    static Measured<std::unique_ptr<FfmpegStampGrab>> start(std::uint32_t first);
    ~FfmpegStampGrab();
    FfmpegStampGrab(const FfmpegStampGrab&) = delete;
    FfmpegStampGrab& operator=(const FfmpegStampGrab&) = delete;

    /// What the frames decoded so far showed.
    Pictures pictures() const { return tally_.counts(); }

    /// Waits until the first frame has come, or `limit` has passed.
    void wait_for_first(std::chrono::steady_clock::duration limit) const;

    /// ffmpeg's exit code once it has ended.
    std::optional<int> ended();

  private:
    FfmpegStampGrab(test_support::ChildProcess child, std::uint32_t first);
    void read();

    test_support::ChildProcess child_;
    std::atomic<bool> finished_{false};
    PictureTally tally_;
    std::thread reader_;
};

}  // namespace bench
