#pragma once

#include "engine/app.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"

namespace skyloom {

/// The shell link to the native library. Registers the message events; the
/// socket client comes with the link itself.
struct UiConnectorPlugin {
    void build(engine::App& app) const {
        app.add_event<ipc_messages::ClientMessage>().add_event<ipc_messages::ServerMessage>();
    }
};

}  // namespace skyloom
