#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform::fake {

/// What an owner of the clipboard serves.
struct ClipboardOffer {
    /// Handed over as UTF8_STRING; none: every conversion is refused.
    std::optional<std::string> text;
    /// A longer text goes through INCR in parts of this many bytes.
    std::size_t part_bytes = std::numeric_limits<std::size_t>::max();
    /// Parts of an INCR transfer sent before the owner stops sending them.
    std::size_t parts_before_stalling = std::numeric_limits<std::size_t>::max();
};

/// Another X client (of $DISPLAY) owning the CLIPBOARD selection and serving
/// it from a thread of its own, as a program on the desktop does. It owns it
/// once constructed (a round trip: every client sees it) and gives it up
/// when it goes. Paused, it reads none of its events, as a program stopped
/// with SIGSTOP does; resumed, it answers what came meanwhile.
class X11ClipboardOwner {
  public:
    explicit X11ClipboardOwner(ClipboardOffer offer);
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    /// False when it could not connect or take the selection.
    bool owns() const { return owns_; }
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    /// Conversion requests answered so far.
    std::size_t answered() const { return answered_; }
    /// INCR parts sent so far, the empty last one included.
    std::size_t parts_sent() const { return parts_sent_; }

    /// Leaves the clipboard to nobody, seen by every client once it returns.
    static void clear_clipboard();

  private:
    struct Connection;

    void serve();

    ClipboardOffer offer_;
    std::unique_ptr<Connection> x_;
    bool owns_ = false;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    std::atomic<std::size_t> parts_sent_{0};
    std::thread thread_;
};

}  // namespace platform::fake
