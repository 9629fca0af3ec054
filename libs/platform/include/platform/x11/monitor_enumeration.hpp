#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "platform/diagnostic_sink.hpp"
#include "platform/monitor_enumeration.hpp"

namespace platform::x11 {

/// Lists the RandR 1.5 monitors of $DISPLAY over a connection of its own; an
/// error when there is no X server or it lacks RandR 1.5. Monitors left out
/// of a listing are reported to `diagnostics`.
[[nodiscard]] tl::expected<std::unique_ptr<MonitorEnumeration>, PlatformError>
open_monitor_enumeration(DiagnosticSink diagnostics = {});

}  // namespace platform::x11
