#pragma once

#include <optional>
#include <string_view>

#include "driver_ipc/client_command.hpp"

namespace driver_ipc {

/// Reads one frame from the driver (the bytes between two terminators).
///
/// Accepted is exactly one object with a single key, "State" or "Changed",
/// whose value is an array of monitors, with only space, tab, line feed or
/// carriage return around it. A monitor is an object (keys in any order,
/// unknown ones skipped, "name" optional) or an array of its four fields; a
/// mode likewise, with three. Numbers must be integers within u32; a key
/// given twice in a monitor or a mode, known or not, rejects the frame, as
/// does nesting 128 levels deep. Anything else gives nullopt: the frame is
/// dropped whole and nothing is reported.
[[nodiscard]] std::optional<ClientCommand> read_frame(std::string_view frame);

}  // namespace driver_ipc
