#pragma once

#include <variant>

#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"

namespace luskoxr_native {

struct StartMouseHandler {
    MouseEventHandlerConfig config;
};
struct StopMouseHandler {};
struct StartUdpHandler {
    UdpConfig config;
};
struct StopUdpHandler {};

/// What a running bridge loop is told to do with its head-motion outputs.
using BridgeCommand =
    std::variant<StartMouseHandler, StopMouseHandler, StartUdpHandler, StopUdpHandler>;

}  // namespace luskoxr_native
