#pragma once

#include <optional>

#include "glasses_drivers/hid_context.hpp"
#include "glasses_drivers/tcp.hpp"
#include "platform/clock.hpp"

namespace glasses_drivers {

/// Everything a driver reaches outside itself. Every opener takes one; the
/// opened glasses may keep the references, so the environment must outlive
/// them.
struct GlassesEnv {
    HidContext& hid;
    TcpConnector& tcp;
    platform::Clock& clock;
    /// Where the XREAL One's data stream is reached; absent: the glasses'
    /// own fixed address. Tests set a loopback endpoint.
    std::optional<TcpEndpoint> xreal_one_endpoint{};
};

/// The process-wide environment: hidapi, real sockets, the system clock.
/// Created on first use, once, and never destroyed (detached bridge threads
/// may still use it while the process exits).
[[nodiscard]] GlassesEnv& default_glasses_env();

}  // namespace glasses_drivers
