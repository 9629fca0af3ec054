/*
 * Writes a bridge command as text for the logs, choosing the form by variant alternative at
 * compile time: a command with a config shows it, one without is just its name.
 */
#include "api/services/bridge_command.hpp"

#include <type_traits>

void common_skf::DebugForm<luskoxr_native::BridgeCommand>::write(
    std::string& out, const luskoxr_native::BridgeCommand& command) {
    using namespace luskoxr_native;
    std::visit(
        [&out](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, StartMouseHandler>) {
                DebugTuple(out, "StartMouseHandler").field(c.config).finish();
            } else if constexpr (std::is_same_v<C, StopMouseHandler>) {
                out.append("StopMouseHandler");
            } else if constexpr (std::is_same_v<C, StartUdpHandler>) {
                DebugTuple(out, "StartUdpHandler").field(c.config).finish();
            } else {
                // A new alternative also lands here unless it gets a branch above.
                out.append("StopUdpHandler");
            }
        },
        command);
}
