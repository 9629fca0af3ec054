#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "api/records/udp_config.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "api/services/bridge_command.hpp"
#include "api/services/bridge_loop.hpp"
#include "ar_bridge/fusion_command.hpp"
#include "channels/channel.hpp"

namespace luskoxr_native {

inline constexpr std::string_view kArBridgeServiceLogTarget =
    "luskoxr_native::api::services::ar_bridge_service";

/// The glasses bridge as the user interface holds it. Every sender is
/// absent until a driver is started, the stream until one is given. The
/// call interface's object lock serialises its users.
struct ArBridgeService {
    ArBridgeService() : ArBridgeService(default_bridge_loop_env()) {}
    explicit ArBridgeService(BridgeLoopEnv loop_env) : env(std::move(loop_env)) {}
    /// The last handle's release: stops a running driver without waiting
    /// for room in its command channel and joins every loop thread, which
    /// takes at most one pass of a loop.
    ~ArBridgeService();
    ArBridgeService(const ArBridgeService&) = delete;
    ArBridgeService& operator=(const ArBridgeService&) = delete;

    /// To the running bridge thread.
    std::optional<channels::Sender<ar_bridge::FusionCommand>> fusion_command_sender;
    /// To the running bridge loop.
    std::optional<channels::Sender<BridgeCommand>> bridge_command_sender;
    /// Where fusion events go; a bridge loop keeps its own copy of the sink
    /// it started with.
    std::optional<FusionEventSink> tx;

    BridgeLoopEnv env;
    /// The loops started and not yet joined; a finished one is joined at the
    /// next start.
    std::vector<BridgeLoopThread> loops;
};

/// Starts a bridge loop and its bridge thread for `kind` (0 to 6, or
/// glasses_drivers::kNoArDeviceType to detect), after stopping a running
/// one; without a stream it logs and starts nothing.
void start_ar_driver(ArBridgeService& service, std::uint8_t kind);

/// Sends the running bridge thread `Shutdown` (waiting for room) and lets
/// go of both senders; nothing without a driver.
void stop_ar_driver(ArBridgeService& service);

/// A calibration command to the bridge thread, waiting for room:
/// "ArBridge is not available" without a driver, "Error sending event" once
/// the thread is gone.
[[nodiscard]] tl::expected<void, std::string> send_fusion_command(ArBridgeService& service,
                                                                  ar_bridge::FusionCommand command);

/// A head-motion command to the bridge loop, waiting for room:
/// "Sender is not available" without a driver, "Error sending event" once
/// the loop has ended; a StartUdpHandler whose host is no numeric address
/// is refused with "Invalid OpenTrack host" and not queued.
[[nodiscard]] tl::expected<void, std::string> send_bridge_command(ArBridgeService& service,
                                                                  BridgeCommand command);

}  // namespace luskoxr_native
