#pragma once

#include <optional>

#include <asio/local/stream_protocol.hpp>

#include "driver_ipc/async_mutex.hpp"
#include "driver_ipc/pipe_errors.hpp"

namespace driver_ipc {

/// The part of a connection that the client and its reader share.
struct PipeConnection {
    explicit PipeConnection(asio::local::stream_protocol::socket s) : socket(std::move(s)) {}

    asio::local::stream_protocol::socket socket;
    // Set when the client goes away. Sticky: a reader busy with data sees it
    // before its next read, one waiting for data is woken by the cancel.
    bool closing = false;
    // The reader's final read failure, stored before it is broadcast.
    AsyncMutex<std::optional<SharedPipeIoError>> error_slot;

    void signal_close() {
        closing = true;
        socket.cancel();
    }
};

}  // namespace driver_ipc
