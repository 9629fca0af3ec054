#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/rendering_window.hpp"

namespace ipc_messages {

namespace server_message {

/// Answered with a client Pong.
struct Ping {
    bool operator==(const Ping&) const = default;
};
struct Pong {
    bool operator==(const Pong&) const = default;
};
/// Ends the workspace.
struct Exit {
    bool operator==(const Exit&) const = default;
};
/// Puts the pointer in the middle of the workspace window.
struct MoveMouseToSkyloom {
    bool operator==(const MoveMouseToSkyloom&) const = default;
};
/// Shows this monitor as a screen.
struct Activate {
    common_skf::RenderingWindow window;
    bool operator==(const Activate&) const = default;
};
/// Removes this monitor's screen.
struct Deactivate {
    common_skf::RenderingWindow window;
    bool operator==(const Deactivate&) const = default;
};
/// Lays the monitors out as a grid of (rows, columns).
struct ActivateFixedDisplaySetup {
    std::pair<std::int32_t, std::int32_t> row_column{0, 0};
    std::vector<common_skf::RenderingWindow> monitors;
    bool operator==(const ActivateFixedDisplaySetup&) const = default;
};
/// Shows the text in a popup for 2 seconds.
struct ShowPopup {
    std::string text;
    bool operator==(const ShowPopup&) const = default;
};
/// Starts the gyroscope calibration of the workspace's own glasses.
struct StartCalibration {
    bool operator==(const StartCalibration&) const = default;
};

}  // namespace server_message

/// A message from the native library to the workspace, in this variant order
/// (the exported interface numbers them by it). The workspace also writes
/// these into its own event queue; JSON as for ClientMessage
/// ({"ActivateFixedDisplaySetup":[[2,3],[]]}, {"ShowPopup":"text"}).
using ServerMessage =
    std::variant<server_message::Ping, server_message::Pong, server_message::Exit,
                 server_message::MoveMouseToSkyloom, server_message::Activate,
                 server_message::Deactivate, server_message::ActivateFixedDisplaySetup,
                 server_message::ShowPopup, server_message::StartCalibration>;

}  // namespace ipc_messages

namespace common_skf {

/// Reads accept a payload-less variant as its name or as {"Name": null};
/// a variant with a payload only as the one-member object.
template <>
struct JsonCodec<ipc_messages::ServerMessage> {
    static void write(JsonWriter& writer, const ipc_messages::ServerMessage& message);
    [[nodiscard]] static JsonResult<void> read(JsonReader& reader,
                                               ipc_messages::ServerMessage& out);
};

/// `Exit`, `ShowPopup("text")`, `ActivateFixedDisplaySetup((2, 3), [])`.
template <>
struct DebugForm<ipc_messages::ServerMessage> {
    static void write(std::string& out, const ipc_messages::ServerMessage& message);
};

}  // namespace common_skf
