/*
 * Builds the calls the user interface can make on an ArBridgeService: making one, giving it a sink
 * for fusion events, running its driver and handlers, and calibrating. A call's handle and
 * arguments are decoded first; the body then runs under that service's exclusive lock, so two of
 * these calls on one service never overlap. The calibration and handler rows send a command to the
 * service, and a command that fails to send is answered with an error reply. The two driver rows
 * have a void result, so they have no error reply to give.
 */
#include "api/functions/function_groups.hpp"

#include <optional>
#include <string>
#include <utility>

#include "api/codec/value_codecs.hpp"
#include "api/functions/function_rows.hpp"
#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"
#include "api/services/ar_bridge_service.hpp"
#include "glasses_drivers/ar_device_type.hpp"

namespace luskoxr_native {

namespace {

using ar_bridge::FusionCommand;

// Turns the plain text error of a send into the CallError that a Fallible row needs for its error
// reply; a successful send passes through unchanged.
Fallible<void> answer(tl::expected<void, std::string> sent) {
    return sent.map_error([](std::string text) { return CallError(std::move(text)); });
}

/// A body that sends one calibration command.
auto fusion_command(FusionCommand command) {
    // The command is captured by value because the returned body is kept in the row and runs long
    // after this call has ended.
    return [command](ArBridgeService& service) {
        return answer(send_fusion_command(service, command));
    };
}

/// A body that sends one handler command made from the call's arguments.
template <typename Command, typename... Args>
auto bridge_command() {
    // Args can't be deduced, so a row names them as in its signature. With UdpConfig the body
    // builds StartUdpHandler{config}; with no Args it builds StopUdpHandler{}.
    return [](ArBridgeService& service, Args... args) {
        return answer(send_bridge_command(service, Command{std::move(args)...}));
    };
}

}  // namespace

std::vector<CallFunction> ar_bridge_service_functions() {
    using S = ArBridgeService;
    constexpr auto exclusive = LockKind::Exclusive;
    return {
        method<S, void(FusionEventSink)>(1, "ArBridgeService_fusion_events", exclusive,
                                         [](S& service, FusionEventSink sink) {
                                             // The earlier stream ends unless a
                                             // running bridge loop still holds it.
                                             service.tx = std::move(sink);
                                         }),
        free_function<NewHandle<S>()>(2, "ArBridgeService_new", [] { return new_handle<S>(); }),
        method<S, Fallible<void>()>(3, "ArBridgeService_reset_calibration", exclusive,
                                    fusion_command(FusionCommand::ResetCalibration)),
        method<S, void(std::optional<glasses_drivers::ArDeviceType>)>(
            4, "ArBridgeService_start_ar_driver", exclusive,
            [](S& service, std::optional<glasses_drivers::ArDeviceType> kind) {
                // The optional goes on whole, so ar_device_type_byte alone settles which byte
                // stands for a call that names no device type.
                start_ar_driver(service, glasses_drivers::ar_device_type_byte(kind));
            }),
        method<S, Fallible<void>()>(5, "ArBridgeService_start_calibration", exclusive,
                                    fusion_command(FusionCommand::StartCalibration)),
        method<S, Fallible<void>(MouseEventHandlerConfig)>(
            6, "ArBridgeService_start_mouse_handler", exclusive,
            bridge_command<StartMouseHandler, MouseEventHandlerConfig>()),
        method<S, Fallible<void>(UdpConfig)>(7, "ArBridgeService_start_udp_handler", exclusive,
                                             bridge_command<StartUdpHandler, UdpConfig>()),
        method<S, void()>(8, "ArBridgeService_stop_ar_driver", exclusive,
                          [](S& service) { stop_ar_driver(service); }),
        method<S, Fallible<void>()>(9, "ArBridgeService_stop_calibration", exclusive,
                                    fusion_command(FusionCommand::StopCalibration)),
        method<S, Fallible<void>()>(10, "ArBridgeService_stop_mouse_handler", exclusive,
                                    bridge_command<StopMouseHandler>()),
        method<S, Fallible<void>()>(11, "ArBridgeService_stop_udp_handler", exclusive,
                                    bridge_command<StopUdpHandler>()),
    };
}

}  // namespace luskoxr_native
