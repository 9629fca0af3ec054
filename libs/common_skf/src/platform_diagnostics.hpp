#pragma once

#include <string_view>

#include "common_skf/log.hpp"
#include "platform/diagnostic_sink.hpp"

namespace common_skf {

/// Sends what the window-system back ends leave out or refuse to the log.
inline platform::DiagnosticSink platform_diagnostics_to_log() {
    return [](std::string_view message) { log_warn("common_skf", "{}", message); };
}

}  // namespace common_skf
