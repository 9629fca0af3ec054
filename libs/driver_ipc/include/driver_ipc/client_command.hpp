#pragma once

#include <variant>
#include <vector>

#include "driver_ipc/monitor.hpp"

namespace driver_ipc {

namespace reply_command {

/// The driver's answer to a state request: the monitors it has.
struct State {
    std::vector<Monitor> monitors;
    bool operator==(const State&) const = default;
};

}  // namespace reply_command

namespace event_command {

/// Sent by the driver unasked: the monitors it has now.
struct Changed {
    std::vector<Monitor> monitors;
    bool operator==(const Changed&) const = default;
};

}  // namespace event_command

using ReplyCommand = std::variant<reply_command::State>;
using EventCommand = std::variant<event_command::Changed>;

/// A message from the driver. Neither kind carries a tag of its own on the
/// wire: the message's only key decides.
using ClientCommand = std::variant<ReplyCommand, EventCommand>;

}  // namespace driver_ipc
