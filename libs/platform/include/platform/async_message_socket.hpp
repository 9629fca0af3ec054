#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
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
// send waits at most kSendWait; peers of another user refused at accept.
// A connection holds its socket and, while a receive or a send waits, a
// descriptor of that wait's own.

namespace platform {

/// After this write failure the peer can never be written to again (its
/// end is closed or reset): EPIPE, ECONNRESET, ENOTCONN. A timed-out write
/// is not one of them.
[[nodiscard]] bool is_broken_pipe_write(const PlatformError& error);

/// A write that waited its second for room: the peer does not read.
[[nodiscard]] bool is_timed_out_write(const PlatformError& error);

/// A write ended by its cancellation slot ("Operation canceled").
[[nodiscard]] bool is_cancelled_write(const PlatformError& error);

/// After this accept failure the listener takes no more clients: EBADF,
/// EINVAL, ENOTSOCK. Others (EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, a
/// refused peer) pass.
[[nodiscard]] bool is_broken_listener(const PlatformError& error);

/// One connection. A receive and a send may wait at the same time, from two
/// coroutines on different executors: each has a descriptor of its own for
/// its waits. Each of them by one coroutine at a time; stop_receiving on
/// the receiving side, shutdown on either.
class AsyncMessageSocket {
  public:
    /// The socket, waiting on `executor`.
    [[nodiscard]] static tl::expected<AsyncMessageSocket, PlatformError> wrap(
        const asio::any_io_executor& executor, MessageSocket socket);

    /// The next message, Closed or Truncated; never Empty.
    [[nodiscard]] asio::awaitable<tl::expected<Received, PlatformError>> receive();

    /// Lets go of the receive's descriptor once nothing more is to be read;
    /// a later receive fails.
    void stop_receiving();

    /// Writes one message, waiting up to kSendWait for room; a wait for
    /// room ends early, failing, when `cancellation` is emitted.
    [[nodiscard]] asio::awaitable<tl::expected<void, PlatformError>> send(
        std::string_view message, asio::cancellation_slot cancellation = {});

    /// Ends both directions: the peer reads Closed, and so does a receive
    /// here, once what has arrived is read.
    void shutdown();

  private:
    AsyncMessageSocket(asio::any_io_executor executor, MessageSocket socket,
                       asio::posix::stream_descriptor reading);

    [[nodiscard]] asio::awaitable<tl::expected<void, PlatformError>> send_when_room(
        asio::posix::stream_descriptor& writing, std::string_view message,
        asio::cancellation_slot cancellation);

    asio::any_io_executor executor_;
    MessageSocket socket_;
    asio::posix::stream_descriptor reading_;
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
