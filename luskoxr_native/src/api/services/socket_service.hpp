#pragma once

#include <optional>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "api/runtime/call_error.hpp"
#include "api/runtime/call_handler.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "channels/channel.hpp"
#include "channels/stop_signal.hpp"
#include "ipc_messages/server_message.hpp"

namespace luskoxr_native {

/// The library's end of the local socket to the workspace programs: each
/// start runs a server loop on the runtime, which accepts the workspaces,
/// reads each of them in a task of its own into the stream and writes them
/// every queued event. All members are absent in a new service; dropping it
/// stops its loop, as a stop does.
struct SocketService {
    /// The stream of what the workspace programs send; replaced, never cleared.
    std::optional<ClientMessageSink> client_tx;
    /// The running server's outgoing queue.
    std::optional<channels::Sender<ipc_messages::ServerMessage>> server_tx;
    /// Stops the running server.
    std::optional<channels::StopSender> shutdown_tx;
    /// Fires as the latest loop has let go of everything, its listener
    /// included: the next loop waits for it before it takes the socket.
    std::optional<channels::StopReceiver> last_loop_ended;

    /// True from a start until the next stop, whether or not the loop still runs.
    [[nodiscard]] bool is_running() const { return shutdown_tx.has_value(); }

    /// Queues one event for every connected workspace, waiting for room.
    [[nodiscard]] asio::awaitable<tl::expected<void, CallError>> send_event(
        ipc_messages::ServerMessage event);

    /// Starts a new loop on `calls`' runtime with a new queue and stop
    /// signal; the loop of an earlier start sees its signal go and ends.
    [[nodiscard]] tl::expected<void, CallError> start_server(
        CallHandler& calls = CallHandler::instance());

    /// Orders the loop to stop and lets go of the queue; does not wait.
    void stop_server();
};

}  // namespace luskoxr_native
