#pragma once

#include <string>
#include <variant>

#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/rendering_window.hpp"

namespace ipc_messages {

namespace client_message {

struct Ping {
    bool operator==(const Ping&) const = default;
};
/// The answer to every server Ping.
struct Pong {
    bool operator==(const Pong&) const = default;
};
/// Posted by the server into its own stream when a client connects; never
/// sent over the socket.
struct Connected {
    bool operator==(const Connected&) const = default;
};
/// Posted by the server when a client closes; never sent over the socket.
struct Disconnected {
    bool operator==(const Disconnected&) const = default;
};
/// Asks for a virtual monitor of this size in pixels.
struct AddDisplay {
    float width = 0.0F;
    float height = 0.0F;
    bool operator==(const AddDisplay&) const = default;
};
struct RemoveAllDisplays {
    bool operator==(const RemoveAllDisplays&) const = default;
};
struct RemoveDisplay {
    common_skf::RenderingWindow window;
    bool operator==(const RemoveDisplay&) const = default;
};
struct CopyDisplay {
    common_skf::RenderingWindow window;
    bool operator==(const CopyDisplay&) const = default;
};
struct BringAppToCurrentDisplay {
    bool operator==(const BringAppToCurrentDisplay&) const = default;
};
struct CalibrationStarted {
    bool operator==(const CalibrationStarted&) const = default;
};
struct CalibrationComplete {
    bool operator==(const CalibrationComplete&) const = default;
};

}  // namespace client_message

/// A message from the workspace to the native library, in this variant order
/// (the exported interface numbers them by it). JSON: a payload-less variant
/// is its name ("Pong"), one with a payload the one-member object
/// {"Name": payload}, two payloads an array ({"AddDisplay":[1920.0,1080.0]}).
using ClientMessage =
    std::variant<client_message::Ping, client_message::Pong, client_message::Connected,
                 client_message::Disconnected, client_message::AddDisplay,
                 client_message::RemoveAllDisplays, client_message::RemoveDisplay,
                 client_message::CopyDisplay, client_message::BringAppToCurrentDisplay,
                 client_message::CalibrationStarted, client_message::CalibrationComplete>;

}  // namespace ipc_messages

namespace common_skf {

/// Reads accept a payload-less variant as its name or as {"Name": null};
/// a variant with a payload only as the one-member object.
template <>
struct JsonCodec<ipc_messages::ClientMessage> {
    static void write(JsonWriter& writer, const ipc_messages::ClientMessage& message);
    [[nodiscard]] static JsonResult<void> read(JsonReader& reader,
                                               ipc_messages::ClientMessage& out);
};

/// `Pong`, `AddDisplay(1920.0, 1080.0)`, `RemoveDisplay(RenderingWindow { .. })`.
template <>
struct DebugForm<ipc_messages::ClientMessage> {
    static void write(std::string& out, const ipc_messages::ClientMessage& message);
};

}  // namespace common_skf
