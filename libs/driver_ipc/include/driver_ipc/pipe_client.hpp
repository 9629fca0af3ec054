#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "driver_ipc/driver_request.hpp"
#include "driver_ipc/message_broadcast.hpp"
#include "driver_ipc/monitor.hpp"
#include "driver_ipc/pipe_errors.hpp"
#include "platform/local_stream_socket.hpp"

namespace driver_ipc {

/// How long a state request waits for the driver's State reply.
inline constexpr std::chrono::milliseconds kReplyDeadline{5000};

struct PipeConnection;

/// The connection to the virtual display driver. Its reader task decodes
/// everything the driver sends and broadcasts it; `request_state` takes the
/// first State reply. Everything runs on one single-threaded io_context:
/// `connect` starts the reader on it, and the client is used only there.
class PipeClient {
  public:
    /// Opens the driver's socket at `path` (one attempt, no waiting) and
    /// starts the reader. A listener whose user `peer_policy` refuses gives
    /// "Permission denied (os error 13)".
    static asio::awaitable<tl::expected<PipeClient, PipeOpenError>> connect(
        std::string path, platform::PeerPolicy peer_policy = platform::same_user_or_root());

    PipeClient(PipeClient&&) noexcept = default;
    PipeClient& operator=(PipeClient&&) = delete;
    /// Wakes the reader, which then ends and lets the socket close.
    ~PipeClient();

    /// Writes one request; waits for no answer.
    asio::awaitable<tl::expected<void, PipeSendError>> send(const DriverRequest& request);

    /// Asks for the driver's monitors and waits up to `deadline` after the
    /// request is written for a State reply; the first one to arrive is
    /// taken, whichever request it answers.
    asio::awaitable<tl::expected<std::vector<Monitor>, IpcError>> request_state(
        std::chrono::milliseconds deadline = kReplyDeadline);

    /// A receiver of what the reader broadcasts from now on.
    [[nodiscard]] MessageBroadcast::Receiver subscribe() const { return receiver_.subscribe(); }

  private:
    PipeClient(std::shared_ptr<PipeConnection> connection, MessageBroadcast::Receiver receiver);

    // Takes the frame by value: it must live in the coroutine until written.
    asio::awaitable<tl::expected<void, PipeIoError>> write(std::string frame);

    std::shared_ptr<PipeConnection> connection_;
    // Never read: it keeps the broadcast open while the client lives.
    MessageBroadcast::Receiver receiver_;
};

}  // namespace driver_ipc
