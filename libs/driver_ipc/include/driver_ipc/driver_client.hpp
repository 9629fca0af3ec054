#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "driver_ipc/async_mutex.hpp"
#include "driver_ipc/monitor.hpp"
#include "driver_ipc/pipe_client.hpp"
#include "driver_ipc/pipe_errors.hpp"
#include "platform/app_data_folders.hpp"
#include "platform/local_stream_socket.hpp"

namespace driver_ipc {

/// Where the driver listens and how long it is given to answer.
struct DriverEndpoint {
    /// The driver's socket lives in the runtime folder of the local socket.
    platform::AppDataFolders folders;
    std::chrono::milliseconds reply_deadline = kReplyDeadline;
    platform::PeerPolicy peer_policy = platform::same_user_or_root();
};

/// The driver's socket path: "virtualdisplaydriver" in the runtime folder.
/// An error when that folder is refused or the path is too long for a
/// socket address.
[[nodiscard]] tl::expected<std::string, PipeIoError> driver_pipe_path(
    const platform::AppDataFolders& folders);

/// A connected client with the list of virtual monitors that the monitor
/// operations edit. The list starts as the driver's State reply; nothing the
/// driver sends later changes it.
struct DriverClient {
    std::vector<Monitor> monitors;
    PipeClient pipe;

    static asio::awaitable<tl::expected<DriverClient, DriverConnectError>> connect(
        const DriverEndpoint& endpoint);
};

/// Tells the driver the client's whole list in one Notify request; no
/// answer is awaited, and nothing the driver sends back changes the list.
asio::awaitable<tl::expected<void, PipeSendError>> send_notify(DriverClient& client);

/// The worker's one driver connection, empty until a connection succeeds.
using DriverSlot = AsyncMutex<std::optional<DriverClient>>;

/// Makes sure `slot` holds a client: one connection attempt when it is empty,
/// none when it holds one (whether that client's pipe still works is not
/// examined). Holds the slot's lock throughout, the wait for the State reply
/// included. Prints what happened as whole lines on standard output; never
/// fails.
asio::awaitable<void> connect_and_request_state(DriverSlot& slot, const DriverEndpoint& endpoint);

}  // namespace driver_ipc
