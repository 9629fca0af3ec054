#pragma once

#include <string_view>

namespace driver_ipc {

/// The name under which the virtual display driver listens.
inline constexpr std::string_view kPipeName = "virtualdisplaydriver";

/// Ends every message in both directions. JSON escapes every control
/// character inside strings, so it never occurs within a message.
inline constexpr char kMessageTerminator = '\x04';

}  // namespace driver_ipc
