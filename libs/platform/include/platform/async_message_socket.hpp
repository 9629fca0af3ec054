#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <tl/expected.hpp>

#include "platform/message_listener.hpp"
#include "platform/message_socket.hpp"
#include "platform/platform_error.hpp"

// The local message socket for coroutines: accept, receive and send wait
// for readiness on the executor and hold no thread meanwhile. Each attempt
// is the blocking form's own (MessageSocket, MessageListener), so the
// rules are the same: one message per receive, up to kMaxMessageBytes, a
// longer one reported as Truncated; empty and oversized sends refused; a
// send waits at most one second; peers of another user refused at accept.

namespace platform {

/// After this write failure the peer can never be written to again (its
/// end is closed or reset): EPIPE, ECONNRESET, ENOTCONN. A timed-out write
/// is not one of them.
[[nodiscard]] bool is_broken_pipe_write(const PlatformError& error);

/// After this accept failure the listener takes no more clients: EBADF,
/// EINVAL, ENOTSOCK. Others (EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, a
/// refused peer) pass.
[[nodiscard]] bool is_broken_listener(const PlatformError& error);

/// One connection. A receive and a send may wait at the same time, from two
/// coroutines on different executors: each has a descriptor of its own for
/// its waits. Each of them by one coroutine at a time.
class AsyncMessageSocket {
  public:
    /// The socket, waiting on `executor`.
    [[nodiscard]] static tl::expected<AsyncMessageSocket, PlatformError> wrap(
        const asio::any_io_executor& executor, MessageSocket socket);

    /// The next message, Closed or Truncated; never Empty.
    [[nodiscard]] asio::awaitable<tl::expected<Received, PlatformError>> receive();

    /// Writes one message, waiting up to one second for room.
    [[nodiscard]] asio::awaitable<tl::expected<void, PlatformError>> send(
        std::string_view message);

  private:
    AsyncMessageSocket(MessageSocket socket, asio::posix::stream_descriptor reading,
                       asio::posix::stream_descriptor writing);

    MessageSocket socket_;
    asio::posix::stream_descriptor reading_;
    asio::posix::stream_descriptor writing_;
};

/// The listening end; the socket file goes with it, as MessageListener's does.
class AsyncMessageListener {
  public:
    [[nodiscard]] static tl::expected<AsyncMessageListener, PlatformError> listen(
        const asio::any_io_executor& executor, const std::string& path);

    /// The next client of this user or root, its socket on the same executor.
    [[nodiscard]] asio::awaitable<tl::expected<AsyncMessageSocket, PlatformError>> accept();

    /// Closes the listener now (its socket file goes): a waiting accept and
    /// every later one fail with "Operation canceled". On the executor of
    /// the coroutines that accept.
    void close();

  private:
    AsyncMessageListener(MessageListener listener, asio::posix::stream_descriptor ready);

    std::optional<MessageListener> listener_;
    asio::posix::stream_descriptor ready_;
};

}  // namespace platform
