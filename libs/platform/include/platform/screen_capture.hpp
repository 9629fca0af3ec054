#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "platform/captured_frame.hpp"
#include "platform/platform_error.hpp"

namespace platform {

/// A display the capture facility can read. Its id and title are the id and
/// device name that the monitor listing gives the same monitor.
struct CaptureTarget {
    std::uint32_t id = 0;
    std::string title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const CaptureTarget&) const = default;
};

struct CaptureOptions {
    std::uint32_t target_id = 0;
    bool draw_cursor = true;
    /// Frames taller than this are scaled down with their aspect kept;
    /// nullopt keeps the display's own size.
    std::optional<std::uint32_t> max_height;

    bool operator==(const CaptureOptions&) const = default;
};

struct CaptureError {
    enum class Kind : std::uint8_t {
        /// The display is no longer on the desktop.
        TargetGone,
        /// The window system's connection is lost.
        DisplayGone,
        /// The display cannot be read this way (it has no pixels, or pixels
        /// of a size not read); every later read would fail the same.
        Unreadable,
        /// This read failed; a later one may succeed.
        ReadFailed,
    };
    CaptureError() = default;
    CaptureError(Kind what, std::string text, std::string instead = {})
        : kind(what), message(std::move(text)), fallback(std::move(instead)) {}

    Kind kind = Kind::ReadFailed;
    std::string message;
    /// Set when this failure made the capturer change how it reads: what it
    /// does from the next read on. Such a failure comes once.
    std::string fallback;

    bool ends_capture() const { return kind != Kind::ReadFailed; }
    bool operator==(const CaptureError&) const = default;
};

/// Reads the frames of one display. Used on one thread only.
class Capturer {
  public:
    virtual ~Capturer() = default;

    /// The display's picture now, or nullopt when nothing in it (cursor
    /// included) changed since the last frame. Waits for the picture it asks
    /// for until `until` at most; one that takes longer is handed out by a
    /// later call, and nullopt returned meanwhile. Pacing is the caller's.
    [[nodiscard]] virtual tl::expected<std::optional<CapturedFrame>, CaptureError> next_frame(
        std::chrono::steady_clock::time_point until) = 0;
    /// Waits as long as the picture takes.
    [[nodiscard]] tl::expected<std::optional<CapturedFrame>, CaptureError> next_frame() {
        return next_frame(std::chrono::steady_clock::time_point::max());
    }

    /// After a `next_frame`: waits, at most `limit`, until the display may
    /// have changed, so that a still display costs no wake-up a frame; true
    /// when the caller reads again at once, a change already in included.
    /// False when it did not wait: a picture asked for is still on its way
    /// or has no buffer yet (the caller paces the next read as usual), or the
    /// capturer cannot tell a change.
    virtual bool wait_for_change(std::chrono::milliseconds /*limit*/) { return false; }

    /// Readies the capturer for another reader, as if newly opened: the
    /// display's geometry is looked up again and the next frame is its whole
    /// picture, changed or not. What it made to read with (on X11: the
    /// shared memory the server has written already) stays. False when it
    /// cannot, and is not to be kept for another reader.
    [[nodiscard]] virtual bool start_over() { return false; }
};

/// The capture facility of one thread (on X11: its own connection). A
/// capturer borrows its facility, which must outlive it.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    /// The displays that can be captured, in the monitor listing's order.
    [[nodiscard]] virtual tl::expected<std::vector<CaptureTarget>, PlatformError> targets() = 0;

    [[nodiscard]] virtual tl::expected<std::unique_ptr<Capturer>, CaptureError> open_capturer(
        const CaptureOptions& options) = 0;
};

/// Output size for a display of the given size under a height limit: the
/// display's own size when it fits, else the limit's height with the width
/// scaled to keep the aspect (at least 1 pixel, rounded to nearest).
struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize capture_output_size(std::uint32_t width, std::uint32_t height,
                              std::optional<std::uint32_t> max_height);

}  // namespace platform
