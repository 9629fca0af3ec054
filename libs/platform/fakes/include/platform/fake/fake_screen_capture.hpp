#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/screen_capture.hpp"

namespace platform::fake {

/// A frame a scripted read delivers, copied into a buffer of the fake's pool.
struct FakeFrame {
    PixelKind kind = PixelKind::Bgrx;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

/// A scripted read that finds nothing changed.
struct FakeUnchanged {};

using FakeCaptureStep = std::variant<FakeFrame, FakeUnchanged, CaptureError>;

/// A scripted capture facility shared between a test and the capture threads
/// it serves; thread-safe. Reads take the pushed steps in order and find
/// nothing changed once they run out. Frames go through a pool of three
/// buffers, as the real facility's do, so a test sees buffers that are never
/// given back. A copy shares the script, so a thread that may outlive the
/// test's own copy can hold one.
class FakeScreenCapture {
  public:
    FakeScreenCapture();

    void set_targets(std::vector<CaptureTarget> targets);
    /// Every later listing fails with this error; nullopt lists again.
    void set_targets_failure(std::optional<PlatformError> error);
    /// Every later open fails with this error; nullopt opens again.
    void set_open_failure(std::optional<CaptureError> error);
    void push(FakeCaptureStep step);
    /// Whether its capturers start over when asked (they do not at first).
    void set_starts_over(bool starts_over);

    /// The options of every capturer opened, in order.
    std::vector<CaptureOptions> opened() const;
    /// How many facilities open() has made.
    std::size_t facilities_opened() const;
    /// How many capturers have been destroyed.
    std::size_t closed() const;
    /// How many times a capturer started over.
    std::size_t started_over() const;
    /// Reads answered so far (steps and unchanged reads alike).
    std::size_t reads() const;
    /// Pool buffers lent out and not yet given back.
    std::size_t buffers_lent() const;
    /// Waits until `done` holds for this fake, up to `timeout`; checked after
    /// every read, open and close.
    bool wait_until(const std::function<bool(const FakeScreenCapture&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    /// A facility that serves this script, for one capture thread.
    std::unique_ptr<ScreenCapture> open() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::fake
