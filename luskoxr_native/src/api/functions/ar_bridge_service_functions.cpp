#include "api/functions/function_groups.hpp"

#include <optional>

#include "api/codec/value_codecs.hpp"
#include "api/entries/function_rows.hpp"
#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"
#include "glasses_drivers/ar_device_type.hpp"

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
        method<S, Fallible<void>(MouseEventHandlerConfig)>(6, "ArBridgeService_start_mouse_handler",
                                                           exclusive, not_built_yet),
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
