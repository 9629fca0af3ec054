#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// The largest message a message socket carries, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

/// How long a write that the peer's queue cannot take yet may wait.
inline constexpr std::chrono::milliseconds kSendWait{1000};

enum class ReceiveStatus {
    /// One whole message is in `Received::message`; a peer that keeps none
    /// of the rules may write an empty one.
    Message,
    /// None arrived within the wait.
    Empty,
    /// The peer closed its end, or reset it with messages unread; nothing
    /// more will arrive.
    Closed,
    /// A message longer than kMaxMessageBytes arrived and was dropped;
    /// `Received::size` is its length.
    Truncated,
};

struct Received {
    ReceiveStatus status = ReceiveStatus::Empty;
    /// The message, valid until the next receive on the same socket.
    std::string_view message;
    std::size_t size = 0;
};

/// One connection of the local message socket between the native library and
/// the workspace: each send is one message and each receive returns one whole
/// message, so messages are never cut or joined. Both ends have checked that
/// the other runs as the same user or as root.
///
/// send and receive may run on two threads at once; each of them on one
/// thread at a time. Writes never raise SIGPIPE.
class MessageSocket {
  public:
    /// Connects to the listener at `path`; refuses a listener of another user.
    [[nodiscard]] static tl::expected<MessageSocket, PlatformError> connect(
        const std::string& path);

    MessageSocket(MessageSocket&&) noexcept;
    MessageSocket& operator=(MessageSocket&&) noexcept;
    ~MessageSocket();

    /// Writes one message. A message over kMaxMessageBytes is refused; a write
    /// that cannot go out at once waits up to kSendWait, then fails. A peer
    /// that is gone fails with the system's text ("Broken pipe").
    [[nodiscard]] tl::expected<void, PlatformError> send(std::string_view message);

    /// Takes the next message, waiting up to `wait` for one (zero: only what
    /// has arrived).
    [[nodiscard]] tl::expected<Received, PlatformError> receive(
        std::chrono::milliseconds wait = std::chrono::milliseconds::zero());

    /// Ends both directions: the peer reads Closed, and a receive waiting on
    /// another thread returns.
    void shutdown();

  private:
    friend class MessageListener;
    friend class AsyncMessageSocket;
    struct State;

    enum class Attempt { Sent, WouldBlock };
    /// One write that never waits, with the checks every send makes.
    [[nodiscard]] tl::expected<Attempt, PlatformError> try_send(std::string_view message);
    [[nodiscard]] int descriptor() const;

    explicit MessageSocket(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace platform
