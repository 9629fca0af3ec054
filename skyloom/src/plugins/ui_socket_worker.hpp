#pragma once

#include <memory>

#include "channels/channel.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/app_data_folders.hpp"
#include "plugins/local_socket.hpp"

namespace skyloom {

/// Starts one connection attempt: a new channel whose sender goes into
/// `socket` (replacing any held before) and a detached socket thread that
/// owns its receiver. A thread the system cannot start is fatal.
void spawn_ui_socket_worker(LocalSocket& socket, const platform::AppDataFolders& folders);

/// The socket thread. Connects to the local socket named from `folders` and
/// sends the pending messages first, then loops: an outgoing message from the
/// channel is sent before anything is read; otherwise it waits up to 10 ms
/// for a server message, which goes into `received`.
///
/// A failed connection ends the thread; its channel is closed first and what
/// is still queued there moves to the pending list, so no message is lost
/// and the next send tells the frame loop that the link is down. A broken
/// link (a failed read, or the server closing) puts Exit into `received` and
/// ends the thread.
void ui_socket_worker(channels::Receiver<ipc_messages::ClientMessage> outgoing,
                      std::shared_ptr<SharedList<ipc_messages::ServerMessage>> received,
                      std::shared_ptr<SharedList<ipc_messages::ClientMessage>> pending,
                      const platform::AppDataFolders& folders);

}  // namespace skyloom
