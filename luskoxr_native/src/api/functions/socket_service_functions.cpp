/*
 * Builds the rows through which calls reach a SocketService: each ties an id and a name to a small
 * lambda, and the rows that work on an existing service also name the lock taken on it. The
 * constructor row has no receiver and so names no lock.
 */
#include "api/functions/function_groups.hpp"

#include "api/codec/ipc_message_codecs.hpp"
#include "api/functions/function_rows.hpp"
#include "ipc_messages/server_message.hpp"

namespace luskoxr_native {

std::vector<CallFunction> socket_service_functions() {
    using S = SocketService;
    // Calls holding this lock exclude each other and the shared is_running on the same handle, so
    // the sink is not replaced in the middle of a start or stop.
    constexpr auto exclusive = LockKind::Exclusive;
    return {
        method<S, void(ClientMessageSink)>(18, "SocketService_client_messages", exclusive,
                                           [](S& service, ClientMessageSink sink) {
                                               // The earlier stream ends unless a
                                               // running server still holds it.
                                               service.client_tx = std::move(sink);
                                           }),
        method<S, bool()>(19, "SocketService_is_running", LockKind::Shared,
                          [](const S& service) { return service.is_running(); }),
        free_function<NewHandle<S>()>(20, "SocketService_new", [] { return new_handle<S>(); }),
        async_method<S, Fallible<void>(ipc_messages::ServerMessage)>(
            21, "SocketService_send_event", exclusive,
            [](S& service, ipc_messages::ServerMessage event) {
                // The lambda passes on what send_event returns and is no coroutine itself, so its
                // event parameter ends with this call.
                return service.send_event(std::move(event));
            }),
        method<S, Fallible<void>()>(22, "SocketService_start_server", exclusive,
                                    [](S& service) { return service.start_server(); }),
        method<S, void()>(23, "SocketService_stop_server", exclusive,
                          [](S& service) { service.stop_server(); }),
    };
}

}  // namespace luskoxr_native
