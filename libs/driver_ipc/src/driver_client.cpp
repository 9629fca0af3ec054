/*
 * Brings up the driver connection and keeps it in a shared slot. `connect_and_request_state` locks
 * the slot and runs `DriverClient::connect`, which resolves the socket path, opens the pipe and
 * requests the state, in that order, ending at the first failure. `send_notify` later sends
 * whatever list the client holds by then.
 */
#include "driver_ipc/driver_client.hpp"

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "common_skf/line_printer.hpp"
#include "driver_ipc/pipe_protocol.hpp"
#include "platform/socket_file.hpp"

namespace driver_ipc {

tl::expected<std::string, PipeIoError> driver_pipe_path(const platform::AppDataFolders& folders) {
    auto runtime = folders.runtime("luskoxr");
    if (!runtime) {
        return tl::make_unexpected(PipeIoError{std::move(runtime.error().message)});
    }
    std::string path = (*runtime / kPipeName).string();
    if (path.size() > platform::kMaxSocketPathBytes) {
        return tl::make_unexpected(PipeIoError::os(ENAMETOOLONG));
    }
    return path;
}

asio::awaitable<tl::expected<DriverClient, DriverConnectError>> DriverClient::connect(
    const DriverEndpoint& endpoint) {
    auto path = driver_pipe_path(endpoint.folders);
    if (!path) {
        co_return tl::make_unexpected(driver_connect_error::Open{PipeOpenError{path.error()}});
    }
    auto pipe = co_await PipeClient::connect(std::move(*path), endpoint.peer_policy);
    if (!pipe) {
        co_return tl::make_unexpected(driver_connect_error::Open{std::move(pipe.error())});
    }
    auto monitors = co_await pipe->request_state(endpoint.reply_deadline);
    if (!monitors) {
        // Returning destroys the opened `pipe`, whose destructor wakes the reader so that it ends
        // and the socket closes.
        co_return tl::make_unexpected(
            driver_connect_error::RequestState{std::move(monitors.error())});
    }
    co_return DriverClient{std::move(*monitors), std::move(*pipe)};
}

asio::awaitable<tl::expected<void, PipeSendError>> send_notify(DriverClient& client) {
    // Named, not a temporary: g++ 12 mishandles temporaries inside co_await.
    const DriverRequest notify = driver_request::Notify{client.monitors};
    co_return co_await client.pipe.send(notify);
}

asio::awaitable<void> connect_and_request_state(DriverSlot& slot, const DriverEndpoint& endpoint) {
    // The guard lives until the coroutine ends, so a second caller waits out the whole attempt and
    // then finds either a client or an empty slot to try again.
    auto client = co_await slot.lock();
    if (client->has_value()) {
        common_skf::println("Driver already installed");
        co_return;
    }
    common_skf::println("No driver connected, trying to load");
    auto connected = co_await DriverClient::connect(endpoint);
    if (!connected) {
        common_skf::println("Failed to connect to driver {}", error_text(connected.error()));
        // The slot stays empty, so a later call makes a new attempt.
        co_return;
    }
    common_skf::println("Successfully connected to driver");
    client->emplace(std::move(*connected));
}

}  // namespace driver_ipc
