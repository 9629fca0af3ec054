#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform::fake {

/// A peer of the local message socket that keeps none of its rules: it
/// writes messages of any length, as a faulty or hostile client might.
class RawMessagePeer {
  public:
    [[nodiscard]] static tl::expected<RawMessagePeer, PlatformError> connect(
        const std::string& path);

    RawMessagePeer(RawMessagePeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawMessagePeer& operator=(RawMessagePeer&&) = delete;
    ~RawMessagePeer();

    /// One message as it stands, waiting for room.
    [[nodiscard]] tl::expected<void, PlatformError> send(std::string_view message);

  private:
    explicit RawMessagePeer(int fd) : fd_(fd) {}

    int fd_ = -1;
};

/// Connects to the listener at `path` from a child process that runs as
/// `uid` (and as its group) and ends at once; the connection waits in the
/// listener's queue. Needs root.
[[nodiscard]] tl::expected<void, PlatformError> connect_as_user(const std::string& path,
                                                                unsigned uid);

}  // namespace platform::fake
