#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "channels/channel.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {

/// A list that the frame loop and the socket thread share; its mutex is its
/// only lock, held for one operation at a time.
template <typename T>
struct SharedList {
    std::mutex mutex;
    std::vector<T> items;

    std::vector<T> take_all() {
        const std::lock_guard lock(mutex);
        return std::exchange(items, {});
    }
};

/// The frame loop's side of the shell link (a resource).
struct LocalSocket {
    /// Hands messages to the socket thread; none while the link is known to be down.
    std::optional<channels::Sender<ipc_messages::ClientMessage>> sender;
    /// Received by the socket thread, not yet turned into events.
    std::shared_ptr<SharedList<ipc_messages::ServerMessage>> received_messages =
        std::make_shared<SharedList<ipc_messages::ServerMessage>>();
    /// Made while the link was down, sent first on the next connection; no
    /// two entries are equal.
    std::shared_ptr<SharedList<ipc_messages::ClientMessage>> pending_messages =
        std::make_shared<SharedList<ipc_messages::ClientMessage>>();
};

/// Appends the messages, in order, to the list of a caller that holds its
/// lock, each unless an equal one is there already: an AddDisplay of the
/// same size, a RemoveDisplay or CopyDisplay of the same monitor, any other
/// message of the same kind. Prints "Socket is not connected, adding message
/// to pending messages" for each one appended.
void park_locked(std::vector<ipc_messages::ClientMessage>& pending,
                 std::vector<ipc_messages::ClientMessage> messages);

/// As park_locked, taking the list's lock.
void park(SharedList<ipc_messages::ClientMessage>& pending, ipc_messages::ClientMessage message);

}  // namespace skyloom
