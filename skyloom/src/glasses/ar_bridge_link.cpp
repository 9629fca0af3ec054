/*
 * Builds the two bounded channels between the frame loop and a bridge thread and moves commands
 * and events across them without blocking. A queued command leaves only when send_waiting runs.
 */
#include "glasses/ar_bridge_link.hpp"

#include <utility>

#include "ar_bridge/ar_bridge.hpp"
#include "common_skf/log.hpp"
#include "glasses_drivers/ar_device_type.hpp"

namespace skyloom {

void ArBridge::send_waiting() {
    while (!waiting_.empty()) {
        const auto sent = commands_.try_send(waiting_.front());
        // The front command is popped only after this test, so a full channel leaves it in place
        // and the order holds.
        if (!sent && sent.error() == channels::TrySendError::Full) {
            return;
        }
        // Any other error falls through to the pop; keeping the command would make the loop try it
        // forever.
        if (!sent) {
            common_skf::log_error(ar_bridge::kBridgeLogTarget, "Error sending command: {}",
                                  channels::kSendErrorDebug);
        }
        waiting_.pop_front();
    }
}

std::optional<ar_bridge::FusionEvent> ArBridge::try_recv() {
    auto event = events_.try_recv();
    if (!event) {
        return std::nullopt;
    }
    return std::move(*event);
}

ArBridge ar_bridge_start(const BridgeStarter& start) {
    auto [event_sender, event_receiver] =
        channels::bounded_channel<ar_bridge::FusionEvent>(ar_bridge::kFusionEventCapacity);
    auto [command_sender, command_receiver] =
        channels::bounded_channel<ar_bridge::FusionCommand>(ar_bridge::kFusionCommandCapacity);
    // This runs before the ArBridge is built, so an exception from the starter reaches the caller
    // and no link is returned.
    start(std::move(event_sender), std::move(command_receiver));
    return ArBridge(std::move(command_sender), std::move(event_receiver));
}

void start_detecting_bridge(channels::Sender<ar_bridge::FusionEvent> events,
                            channels::Receiver<ar_bridge::FusionCommand> commands) {
    ar_bridge::start_ar_bridge(std::move(events), std::move(commands),
                               glasses_drivers::kNoArDeviceType);
}

}  // namespace skyloom
