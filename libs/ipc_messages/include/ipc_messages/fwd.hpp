/*
 * Declares the message structs without their members, enough for pointers and references in other
 * headers; code that creates one or holds one in a std::variant needs the full definitions.
 */
#pragma once

#include <variant>

namespace ipc_messages {

namespace client_message {
struct Ping;
struct Pong;
struct Connected;
struct Disconnected;
struct AddDisplay;
struct RemoveAllDisplays;
struct RemoveDisplay;
struct CopyDisplay;
struct BringAppToCurrentDisplay;
struct CalibrationStarted;
struct CalibrationComplete;
}  // namespace client_message

namespace server_message {
struct Ping;
struct Pong;
struct Exit;
struct MoveMouseToSkyloom;
struct Activate;
struct Deactivate;
struct ActivateFixedDisplaySetup;
struct ShowPopup;
struct StartCalibration;
}  // namespace server_message

}  // namespace ipc_messages
