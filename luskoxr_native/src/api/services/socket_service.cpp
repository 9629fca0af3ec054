#include "api/services/socket_service.hpp"

#include <utility>

#include "api/services/socket_server_loop.hpp"
#include "channels/awaitable.hpp"

namespace luskoxr_native {

namespace {
constexpr std::size_t kQueueCapacity = 256;
}  // namespace

asio::awaitable<tl::expected<void, CallError>> SocketService::send_event(
    ipc_messages::ServerMessage event) {
    if (!server_tx) {
        co_return tl::make_unexpected(CallError("Sender is not available"));
    }
    // The caller's exclusive lock stays held while the queue is full.
    auto sent = co_await channels::async_send(*server_tx, std::move(event));
    if (!sent) {
        co_return tl::make_unexpected(CallError("Error sending event"));
    }
    co_return tl::expected<void, CallError>{};
}

tl::expected<void, CallError> SocketService::start_server(CallHandler& calls) {
    if (!client_tx) {
        return tl::make_unexpected(CallError("Client tx is not set"));
    }
    auto [queue_tx, queue_rx] = channels::bounded_channel<ipc_messages::ServerMessage>(kQueueCapacity);
    auto [stop_tx, stop_rx] = channels::stop_signal();
    auto [ended_tx, ended_rx] = channels::stop_signal();
    std::optional<channels::StopReceiver> previous_ended = std::exchange(last_loop_ended, ended_rx);
    // Replacing the senders stops an earlier loop.
    shutdown_tx = std::move(stop_tx);
    server_tx = std::move(queue_tx);
    spawn_server_loop(calls, ServerLoopStart{*client_tx, std::move(stop_rx), std::move(queue_rx),
                                             std::move(previous_ended), std::move(ended_tx)});
    return {};
}

void SocketService::stop_server() {
    if (!shutdown_tx) {
        return;
    }
    // A loop that has ended already is not waiting: the stop is lost harmlessly.
    shutdown_tx->stop();
    shutdown_tx.reset();
    server_tx.reset();
}

}  // namespace luskoxr_native
