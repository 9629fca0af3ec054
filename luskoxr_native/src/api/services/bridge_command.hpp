#pragma once

#include <string>
#include <variant>

#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"
#include "common_skf/debug_form.hpp"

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

/// The variant's name with its payload:
/// `StartMouseHandler(MouseEventHandlerConfig { sensitivity: 1000.0 })`, `StopUdpHandler`.
template <>
struct common_skf::DebugForm<luskoxr_native::BridgeCommand> {
    static void write(std::string& out, const luskoxr_native::BridgeCommand& command);
};
