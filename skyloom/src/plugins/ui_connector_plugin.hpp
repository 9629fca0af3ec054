#pragma once

#include "ar_bridge/fusion_command.hpp"
#include "common_skf/cli_args.hpp"
#include "engine/app.hpp"
#include "engine/window/window.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/app_data_folders.hpp"
#include "plugins/local_socket.hpp"

namespace skyloom {

/// Retries the link every 2 seconds of disconnected time (a resource).
struct ConnectionTimer {
    engine::Timer timer = engine::Timer::from_seconds(2.0, engine::TimerMode::Repeating);
};

/// The shell link to the native library, used when the shell started the
/// workspace: received messages become ServerMessage events, ClientMessage
/// events go to the socket thread or wait while the link is down. Answers
/// pings, ends the program on Exit or a broken link, brings the pointer to
/// the render window and passes on calibration requests.
struct UiConnectorPlugin {
    /// Where the socket is looked up: the process's own folders unless a
    /// test hands in its own.
    platform::AppDataFolders folders;

    void build(engine::App& app) const;
};

/// Run condition: the command line names a monitor.
bool is_started_from_server(const common_skf::CliArgs& cli);
/// Run condition: the link is known to be down.
bool socket_is_disconnected(const LocalSocket& socket);

/// Connects in the first run, then each time the timer completes a period.
void try_connect_system(LocalSocket& socket, ConnectionTimer& timer, const engine::Time& time,
                        engine::Local<bool>& has_run, const platform::AppDataFolders& folders);

/// Moves the received messages into the engine's events, oldest first.
void listen_stream(LocalSocket& socket, engine::EventWriter<ipc_messages::ServerMessage> events);

/// Hands the new ClientMessage events to the socket thread, or parks them
/// while the link is down. A hand-over that finds the thread gone parks that
/// message and ends the run: the rest are handled next run, as pending.
void write_stream(LocalSocket& socket, engine::EventReader<ipc_messages::ClientMessage>& messages);

/// Reacts to the server messages that concern the program as a whole.
void handle_events(engine::EventWriter<engine::AppExit> exits,
                   engine::EventReader<ipc_messages::ServerMessage>& messages,
                   engine::EventWriter<ipc_messages::ClientMessage> replies,
                   engine::Query<engine::Window&, engine::With<engine::PrimaryWindow>> primary,
                   engine::EventWriter<ar_bridge::FusionCommand> fusion);

}  // namespace skyloom
