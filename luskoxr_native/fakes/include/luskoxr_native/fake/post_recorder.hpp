#pragma once

// Implements: the host's post function, recording every message per port.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "api/runtime/dart_c_object.hpp"

namespace luskoxr_native::fake {

/// Stands in for the host's post function. Process-wide, since the library
/// takes a plain function pointer: `install()` stores `post` as the
/// library's post function. Never destroyed, so messages posted late (stream
/// ends from threads still running at exit) find it alive. Thread-safe.
class PostRecorder {
  public:
    static PostRecorder& instance();

    /// Installs this recorder's post function in the library.
    void install();
    /// The post function: copies a byte-list message into its port's queue;
    /// refused ports get nothing and false.
    static bool post(std::int64_t port, DartCObject* message);

    /// A port no other caller of this process got.
    std::int64_t new_port();
    /// Posts to `port` are refused from now on (still counted).
    void refuse(std::int64_t port);

    /// The port's next message, waiting up to `timeout`.
    std::optional<std::vector<std::uint8_t>> next(
        std::int64_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Messages waiting in the port's queue.
    std::size_t pending(std::int64_t port);
    /// Post calls for the port, refused ones included.
    std::size_t calls(std::int64_t port);

  private:
    PostRecorder() = default;
    bool record(std::int64_t port, const DartCObject& message);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::int64_t, std::deque<std::vector<std::uint8_t>>> queues_;
    std::map<std::int64_t, std::size_t> calls_;
    std::set<std::int64_t> refused_;
    std::atomic<std::int64_t> next_port_{7001};
};

}  // namespace luskoxr_native::fake
