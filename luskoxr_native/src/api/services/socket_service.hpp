#pragma once

#include <optional>

#include "api/runtime/ui_stream_sink.hpp"
#include "channels/channel.hpp"
#include "channels/stop_signal.hpp"
#include "ipc_messages/server_message.hpp"

namespace luskoxr_native {

/// The library's end of the local socket to the workspace programs. All
/// three members are absent in a new service.
struct SocketService {
    /// The stream of what the workspace programs send; replaced, never cleared.
    std::optional<ClientMessageSink> client_tx;
    /// The running server's outgoing queue.
    std::optional<channels::Sender<ipc_messages::ServerMessage>> server_tx;
    /// Stops the running server.
    std::optional<channels::StopSender> shutdown_tx;
};

}  // namespace luskoxr_native
