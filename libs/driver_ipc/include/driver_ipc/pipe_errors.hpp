#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace driver_ipc {

/// An I/O failure on the driver's pipe, by its text: for an operating-system
/// error the system's message, then " (os error N)".
struct PipeIoError {
    std::string text;

    /// The failure of errno `code`.
    static PipeIoError os(int code);

    bool operator==(const PipeIoError&) const = default;
};

/// The reader's final failure, shared by every request that learns of it.
using SharedPipeIoError = std::shared_ptr<const PipeIoError>;

/// "Failed to open pipe: <error>".
struct PipeOpenError {
    PipeIoError error;
    std::string text() const;
};

/// "Failed to send message: <error>".
struct PipeSendError {
    PipeIoError error;
    std::string text() const;
};

namespace ipc_error {

/// "Failed to send message (pipe broken): <error>".
struct SendFailed {
    PipeIoError error;
};
/// "Failed to receive message (pipe broken): <error>".
struct ReceiveFailed {
    SharedPipeIoError error;
};
/// "Did not get a response in time (5s)".
struct Timeout {
    std::chrono::milliseconds waited{};
};

}  // namespace ipc_error

using IpcError = std::variant<ipc_error::SendFailed, ipc_error::ReceiveFailed, ipc_error::Timeout>;
std::string error_text(const IpcError& error);

namespace driver_connect_error {

/// "Failed to connect to driver: <PipeOpenError>".
struct Open {
    PipeOpenError error;
};
/// "Failed to request state: <IpcError>".
struct RequestState {
    IpcError error;
};

}  // namespace driver_connect_error

using DriverConnectError =
    std::variant<driver_connect_error::Open, driver_connect_error::RequestState>;
std::string error_text(const DriverConnectError& error);

}  // namespace driver_ipc
