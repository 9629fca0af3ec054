/*
 * Ties the frame loop to the shell while leaving the socket's own reads and writes to a separate
 * thread. Messages that thread received become ServerMessage events, which handle_events answers
 * with a reply, an exit, a pointer move or a calibration command; replies are ClientMessage events
 * and leave through write_stream. The held sender is the state that steers this: without one,
 * outgoing messages are parked and, if the shell started the program, new connection attempts are
 * made. A failed send clears it.
 */
#include "plugins/ui_connector_plugin.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "common_skf/line_printer.hpp"
#include "plugins/ui_socket_worker.hpp"
#include "plugins/window_focus.hpp"

namespace skyloom {

namespace {

using ipc_messages::ClientMessage;
using ipc_messages::ServerMessage;
namespace server_message = ipc_messages::server_message;

/// The pointer to the middle of the render window, which asks for the focus.
void move_mouse_to_window(engine::Window* window) {
    if (window == nullptr) {
        common_skf::println("Cannot move the mouse to Skyloom: there is no single primary window");
        return;
    }
    centre_cursor_and_focus(*window);
}

}  // namespace

bool is_started_from_server(const common_skf::CliArgs& cli) {
    return cli.monitor.has_value();
}

// A sender is held from the start of an attempt, before any connection exists, until a send fails
// in write_stream. An attempt that failed therefore counts as down only after the next send.
bool socket_is_disconnected(const LocalSocket& socket) {
    return !socket.sender.has_value();
}

void try_connect_system(LocalSocket& socket, ConnectionTimer& timer, const engine::Time& time,
                        engine::Local<bool>& has_run, const platform::AppDataFolders& folders) {
    // The run condition already keeps this case out in the plugin. The check covers direct calls,
    // where a second spawn would replace the sender in use.
    if (socket.sender) {
        common_skf::println("Already connected to UI socket.");
        return;
    }
    // The first attempt is made at once, without ticking: a long first frame
    // must not start a second thread.
    if (!std::exchange(*has_run, true)) {
        spawn_ui_socket_worker(socket, folders);
        return;
    }
    // Reached only while no sender is held, so connected time does not count: 1.5 s down now and
    // 0.5 s down later complete one 2 s period.
    if (timer.timer.tick(time.delta())) {
        spawn_ui_socket_worker(socket, folders);
    }
}

void listen_stream(LocalSocket& socket, engine::EventWriter<ServerMessage> events) {
    for (ServerMessage& message : socket.received_messages->take_all()) {
        events.send(std::move(message));
    }
}

void write_stream(LocalSocket& socket, engine::EventReader<ClientMessage>& messages) {
    for (const ClientMessage& message : messages.read()) {
        if (!socket.sender) {
            park(*socket.pending_messages, message);
            continue;
        }
        // A failed send hands the message back inside its error, so it can be parked instead of
        // lost.
        if (auto sent = socket.sender->send(message); !sent) {
            common_skf::println("Failed to send message to socket: {}", channels::kSendErrorDebug);
            // Without a sender socket_is_disconnected turns true, which lets try_connect_system
            // run again.
            socket.sender.reset();
            park(*socket.pending_messages, std::move(sent.error().value));
            return;
        }
    }
}

void handle_events(engine::EventWriter<engine::AppExit> exits,
                   engine::EventReader<ServerMessage>& messages,
                   engine::EventWriter<ClientMessage> replies,
                   engine::Query<engine::Window&, engine::With<engine::PrimaryWindow>> primary,
                   engine::EventWriter<ar_bridge::FusionCommand> fusion) {
    for (const ServerMessage& message : messages.read()) {
        // A message type without a branch below passes through with no effect.
        std::visit(
            [&]<typename M>(const M&) {
                if constexpr (std::is_same_v<M, server_message::Ping>) {
                    replies.send(ipc_messages::client_message::Pong{});
                } else if constexpr (std::is_same_v<M, server_message::Exit>) {
                    // Also reached when the link breaks, because the socket thread then queues an
                    // Exit itself.
                    exits.send(engine::AppExit::success());
                } else if constexpr (std::is_same_v<M, server_message::MoveMouseToSkyloom>) {
                    move_mouse_to_window(primary.single());
                } else if constexpr (std::is_same_v<M, server_message::StartCalibration>) {
                    common_skf::println("Server requested calibration");
                    fusion.send(ar_bridge::FusionCommand::StartCalibration);
                }
                // The screen view and the popups read the others.
            },
            message);
    }
}

void UiConnectorPlugin::build(engine::App& app) const {
    app.insert_resource(LocalSocket{})
        .insert_resource(ConnectionTimer{})
        .add_event<ClientMessage>()
        .add_event<ServerMessage>();
    // The folders are copied into the system, so it does not depend on the plugin object outliving
    // build.
    app.add_systems(
        engine::Update,
        [folders = folders](LocalSocket& socket, ConnectionTimer& timer, const engine::Time& time,
                            engine::Local<bool>& has_run) {
            try_connect_system(socket, timer, time, has_run, folders);
        },
        engine::run_if(is_started_from_server, socket_is_disconnected));
    app.add_systems(engine::Update, listen_stream, write_stream, handle_events);
}

}  // namespace skyloom
