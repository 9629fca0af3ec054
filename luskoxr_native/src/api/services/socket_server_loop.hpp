#pragma once

#include <optional>

#include "api/runtime/call_handler.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "channels/channel.hpp"
#include "channels/stop_signal.hpp"
#include "ipc_messages/server_message.hpp"

namespace luskoxr_native {

/// The log target of the socket service, its loop and its readers.
inline constexpr const char* kSocketServiceTarget = "luskoxr_native::api::services::socket_service";

/// What one start of the socket service hands its server loop.
struct ServerLoopStart {
    ClientMessageSink sink;
    channels::StopReceiver stop;
    channels::Receiver<ipc_messages::ServerMessage> queue;
    /// The previous loop's end, awaited at most five seconds before the
    /// socket is taken, so its listener is gone first.
    std::optional<channels::StopReceiver> previous_ended;
    /// Dropped once the loop has let go of all it holds.
    channels::StopSender ended;
};

/// Runs one server loop as a task on `calls`' runtime: sets up the listener
/// at the local socket name, then serves until the stop, a set-up failure or
/// an accept error that leaves the listener unusable. Not awaited.
void spawn_server_loop(CallHandler& calls, ServerLoopStart start);

}  // namespace luskoxr_native
