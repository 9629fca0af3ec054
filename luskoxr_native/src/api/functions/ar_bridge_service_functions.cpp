#include "api/functions/function_groups.hpp"

#include <optional>

#include "api/function_rows.hpp"
#include "api/mouse_event_handler_config.hpp"
#include "api/udp_config.hpp"
#include "api/value_codecs.hpp"
#include "glasses_drivers/ar_device_type.hpp"

// How a row is built: its signature, `Result(Arguments...)` after the
// receiver, is the user interface's contract and stays as it is, like its id,
// name, call mode and lock. A row whose body is `not_built_yet` answers
// "<name> is not built yet"; its issue replaces `not_built_yet` with a
// callable of the signature (see api/function_rows.hpp), e.g.
//
//     [](ArBridgeService& service) -> Fallible<void> { ... }
//
// for a fallible function without further arguments.

namespace luskoxr_native {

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
                                    not_built_yet),
        method<S, void(std::optional<glasses_drivers::ArDeviceType>)>(
            4, "ArBridgeService_start_ar_driver", exclusive, not_built_yet),
        method<S, Fallible<void>()>(5, "ArBridgeService_start_calibration", exclusive,
                                    not_built_yet),
        method<S, Fallible<void>(MouseEventHandlerConfig)>(
            6, "ArBridgeService_start_mouse_handler", exclusive, not_built_yet),
        method<S, Fallible<void>(UdpConfig)>(7, "ArBridgeService_start_udp_handler", exclusive,
                                             not_built_yet),
        method<S, void()>(8, "ArBridgeService_stop_ar_driver", exclusive, not_built_yet),
        method<S, Fallible<void>()>(9, "ArBridgeService_stop_calibration", exclusive,
                                    not_built_yet),
        method<S, Fallible<void>()>(10, "ArBridgeService_stop_mouse_handler", exclusive,
                                    not_built_yet),
        method<S, Fallible<void>()>(11, "ArBridgeService_stop_udp_handler", exclusive,
                                    not_built_yet),
    };
}

}  // namespace luskoxr_native
