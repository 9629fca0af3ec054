#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common_skf/rendering_window.hpp"
#include "platform/screen_capture.hpp"

namespace skyloom {

/// A monitor's capture as its thread holds it. The capturer borrows the
/// facility, so it is declared after it and goes first.
struct OpenCapture {
    std::unique_ptr<platform::ScreenCapture> facility;
    std::unique_ptr<platform::Capturer> capturer;
    platform::CaptureOptions options;
};

/// Captures whose screens went a moment ago, kept for a new screen of the
/// same monitor: it takes the connection and the buffers as they are, so
/// that a monitor shown again makes none of them anew (on X11 the server's
/// first writes into new shared memory hold up every other client, the
/// workspace's own frames among them). Shared by the capture threads;
/// thread-safe.
class KeptCaptures {
  public:
    using Ticket = std::uint64_t;

    /// A capture stays kept `keep_for` after its screen went; a new screen
    /// waits at most `wait_for_stopping` for a thread told to stop to keep
    /// its capture (it looks at its stop flag once a frame, and once in a
    /// still spell).
    explicit KeptCaptures(
        std::chrono::milliseconds keep_for = std::chrono::seconds(2),
        std::chrono::milliseconds wait_for_stopping = std::chrono::milliseconds(500));

    /// A capture thread captures `monitor`, frames at most `height_limit`
    /// tall, until `stop` is raised.
    Ticket running(const common_skf::RenderingWindow& monitor,
                   std::optional<std::uint32_t> height_limit,
                   std::shared_ptr<const std::atomic<bool>> stop);

    /// A capture of the monitor under the same limit whose thread stopped:
    /// one kept, or one that a thread told to stop keeps within
    /// `wait_for_stopping`; nullopt when there is none.
    std::optional<OpenCapture> take(const common_skf::RenderingWindow& monitor,
                                    std::optional<std::uint32_t> height_limit);

    /// Keeps the ticket's capture, started over, until a new screen takes it
    /// or `keep_for` has passed; nullopt when it was taken, else the capture
    /// back, for its thread to close.
    std::optional<OpenCapture> keep(Ticket ticket, OpenCapture capture);

    /// The ticket's thread ends without keeping its capture.
    void ended(Ticket ticket);

  private:
    struct Entry {
        Ticket ticket = 0;
        std::uint32_t monitor_id = 0;
        std::string monitor_name;
        std::optional<std::uint32_t> height_limit;
        std::shared_ptr<const std::atomic<bool>> stop;
        std::optional<OpenCapture> kept;

        bool serves(const common_skf::RenderingWindow& monitor,
                    std::optional<std::uint32_t> limit) const;
    };

    std::vector<Entry>::iterator find(Ticket ticket);

    const std::chrono::milliseconds keep_for_;
    const std::chrono::milliseconds wait_for_stopping_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    Ticket next_ticket_ = 1;
};

}  // namespace skyloom
