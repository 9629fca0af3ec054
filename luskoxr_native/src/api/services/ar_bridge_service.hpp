#pragma once

#include <optional>

#include "api/runtime/ui_stream_sink.hpp"
#include "api/services/bridge_command.hpp"
#include "ar_bridge/fusion_command.hpp"
#include "channels/channel.hpp"

namespace luskoxr_native {

/// The glasses bridge as the user interface holds it. Every member is
/// absent until a driver is started or a stream is given.
struct ArBridgeService {
    /// To the running bridge thread.
    std::optional<channels::Sender<ar_bridge::FusionCommand>> fusion_command_sender;
    /// To the running bridge loop.
    std::optional<channels::Sender<BridgeCommand>> bridge_command_sender;
    /// Where fusion events go; a bridge loop keeps its own copy of the sink
    /// it started with.
    std::optional<FusionEventSink> tx;
};

}  // namespace luskoxr_native
