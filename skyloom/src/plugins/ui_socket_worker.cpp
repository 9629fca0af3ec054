/*
 * Runs the link to the shell on a detached thread, which shares two mutex-guarded lists with the
 * frame loop and takes outgoing messages from a channel. Each attempt gets a fresh channel; the
 * thread connects, sends what was parked earlier, then alternates between the channel and short
 * reads. Received messages are parsed here and left in a list for the frame loop to collect. The
 * order of steps matters throughout, since parked messages are older than those in the new channel
 * and must go out first.
 */
#include "plugins/ui_socket_worker.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/fatal_error.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/local_socket.hpp"
#include "platform/message_socket.hpp"

namespace skyloom {

namespace {

using ipc_messages::ClientMessage;
using ipc_messages::ServerMessage;

// How long a read waits for a server message before the channel is looked
// at again.
constexpr std::chrono::milliseconds kReadWait{10};

/// "[104, 105]": the bytes of a message that could not be read, as decimals.
std::string byte_list(std::string_view bytes) {
    // Empty input gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The step through unsigned char keeps bytes above 127 in range where char is signed: 0xFF
        // prints as 255, not as 4294967295.
        fmt::format_to(std::back_inserter(out), "{}{}", i == 0 ? "" : ", ",
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    }
    out += ']';
    return out;
}

// A failed write is logged and the message is not parked again. The loop goes on, and a broken
// link is left for read_message to detect.
void write_message(platform::MessageSocket& socket, const ClientMessage& message) {
    if (auto sent = socket.send(common_skf::to_json(message)); !sent) {
        common_skf::println("Failed to write to socket: {}", sent.error().message);
    }
}

/// The thread ends without a link: nothing more is taken from the channel,
/// and what it still holds waits in the pending list, in order.
void park_unsent(channels::Receiver<ClientMessage>& outgoing, SharedList<ClientMessage>& pending) {
    // The lock is taken before the channel is closed. With A and B still queued, a send of C that
    // fails on the closed channel can park C only after this lock is released, so the list reads
    // A, B, C.
    const std::lock_guard lock(pending.mutex);
    park_locked(pending.items, outgoing.close_and_drain());
}

// Both failures are logged here and give an empty result, which makes the worker park its queue
// and end.
std::optional<platform::MessageSocket> connect(const platform::AppDataFolders& folders) {
    auto name = common_skf::local_socket_name(folders);
    if (!name) {
        common_skf::println("Failed to get socket name: {}", name.error());
        return std::nullopt;
    }
    auto socket = platform::MessageSocket::connect(*name);
    if (!socket) {
        common_skf::println("Failed to connect to socket: {}", socket.error().message);
        return std::nullopt;
    }
    common_skf::println("Successfully connected to UI socket.");
    return std::move(*socket);
}

void flush_pending(platform::MessageSocket& socket, SharedList<ClientMessage>& pending) {
    // Held for the whole flush, so nothing is parked behind the messages
    // being sent.
    const std::lock_guard lock(pending.mutex);
    for (const ClientMessage& message : pending.items) {
        write_message(socket, message);
    }
    // Cleared under the same lock as the sending, so a later attempt does not send these messages
    // again.
    pending.items.clear();
}

/// Takes one read; false once the link is broken.
bool read_message(platform::MessageSocket& socket, SharedList<ServerMessage>& received) {
    // A failed read and a closed connection both fill in the failure text and share the ending
    // below the switch; the other outcomes return true and keep the link.
    auto read = socket.receive(kReadWait);
    std::string failure;
    if (!read) {
        failure = std::move(read.error().message);
    } else {
        switch (read->status) {
            case platform::ReceiveStatus::Empty:
                // The wait ran out without a message, which is normal on a quiet link.
                return true;
            case platform::ReceiveStatus::Truncated:
                // An oversized message is dropped and logged by size; the link stays up.
                common_skf::println("Got invalid message: {} bytes, longer than the {}-byte limit",
                                    read->size, platform::kMaxMessageBytes);
                return true;
            case platform::ReceiveStatus::Message:
                // Parsing and logging happen before the lock is taken, so the frame loop is held
                // up only for the push. The log line must also come before the move, which empties
                // the message.
                if (auto message = common_skf::from_json<ServerMessage>(read->message)) {
                    common_skf::println("Got message: {}", common_skf::debug_form(*message));
                    const std::lock_guard lock(received.mutex);
                    received.items.push_back(std::move(*message));
                } else {
                    common_skf::println("Got invalid message: {}", byte_list(read->message));
                }
                return true;
            case platform::ReceiveStatus::Closed:
                failure = "connection closed by the server";
                break;
        }
    }
    common_skf::println("Failed to read from socket: {}", failure);
    {
        const std::lock_guard lock(received.mutex);
        // Exit goes behind the messages already received, so the frame loop gets those first.
        received.items.emplace_back(ipc_messages::server_message::Exit{});
    }
    common_skf::println("Disconnected from UI socket.");
    return false;
}

}  // namespace

void ui_socket_worker(channels::Receiver<ClientMessage> outgoing,
                      std::shared_ptr<SharedList<ServerMessage>> received,
                      std::shared_ptr<SharedList<ClientMessage>> pending,
                      const platform::AppDataFolders& folders) {
    std::optional<platform::MessageSocket> socket = connect(folders);
    if (!socket) {
        park_unsent(outgoing, *pending);
        return;
    }
    // Must come before the loop: pending messages were parked before this channel's own messages
    // are sent, and sending them later would reverse the order.
    flush_pending(*socket, *pending);
    // One message or one read per pass: with three messages queued, three passes send them and the
    // fourth reads. A message queued during a read waits until that read returns, at most about 10
    // ms if nothing arrives.
    while (true) {
        // A channel whose senders are gone does not end the link.
        if (auto message = outgoing.try_recv()) {
            write_message(*socket, *message);
        } else if (!read_message(*socket, *received)) {
            return;
        }
    }
}

void spawn_ui_socket_worker(LocalSocket& socket, const platform::AppDataFolders& folders) {
    common_skf::println("Attempting to connect to UI socket...");
    auto [sender, receiver] = channels::unbounded_channel<ClientMessage>();
    // Stored before the thread starts, so the link counts as up at once and messages sent while it
    // is still connecting queue in the channel.
    socket.sender = std::move(sender);
    try {
        // The thread is detached and may outlive the LocalSocket, so it shares ownership of both
        // lists and holds its own copy of the folders. The lambda is mutable because it moves its
        // captures into the worker.
        std::thread([receiver = std::move(receiver), received = socket.received_messages,
                     pending = socket.pending_messages, folders]() mutable {
            try {
                ui_socket_worker(std::move(receiver), std::move(received), std::move(pending),
                                 folders);
            } catch (const std::exception& error) {
                // An exception leaving a thread's function would end the whole program through
                // std::terminate, so it is logged here instead.
                common_skf::println("UI socket thread failed: {}", error.what());
            }
        }).detach();
    } catch (const std::system_error& error) {
        throw common_skf::FatalError(
            fmt::format("Failed to spawn the UI socket thread: {}", error.what()));
    }
}

}  // namespace skyloom
