/*
 * Starts, stops and feeds the glasses bridge. A start stops the old driver, makes two bounded
 * channels, hands the receivers to a new loop thread and keeps the senders in the service. A stop
 * sends Shutdown to the bridge thread and then drops both senders, which is what lets the loop
 * end. Commands travel through the stored senders, so without a driver they fail with a text.
 */
#include "api/services/ar_bridge_service.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "api/ar_bridge_handlers/opentrack_udp.hpp"
#include "common_skf/log.hpp"

namespace luskoxr_native {

namespace {

constexpr std::size_t kBridgeCommandCapacity = 10;
constexpr const char* kSendFailed = "Error sending event";

/// Shutdown without waiting for room: a full channel gets it from a
/// short-lived thread, which ends once the bridge thread takes it or is gone.
void send_shutdown_without_waiting(channels::Sender<ar_bridge::FusionCommand>& sender) {
    auto sent = sender.try_send(ar_bridge::FusionCommand::Shutdown);
    // Only a full channel needs the thread below; after a success or another error there is
    // nothing left to send.
    if (sent || sent.error() != channels::TrySendError::Full) {
        return;
    }
    try {
        // The thread captures a copy of the sender, because the service resets its own right after
        // this call.
        std::thread([sender]() mutable {
            (void)sender.send(ar_bridge::FusionCommand::Shutdown);
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare: the bridge thread then runs until it fails.
    }
}

/// Steps 1 to 3 of a stop, the send as given.
template <typename SendShutdown>
void stop_driver(ArBridgeService& service, SendShutdown send_shutdown) {
    // Shutdown has to go out before the resets below, which leave the service nothing to send it
    // with.
    if (service.fusion_command_sender) {
        send_shutdown(*service.fusion_command_sender);
    }
    if (service.bridge_command_sender) {
        common_skf::log_info(kArBridgeServiceLogTarget,
                             "ArDriverService: dropping old bridge_command_sender");
        service.bridge_command_sender.reset();
    }
    if (service.fusion_command_sender) {
        common_skf::log_info(kArBridgeServiceLogTarget,
                             "ArDriverService: dropping old fusion_command_sender");
        service.fusion_command_sender.reset();
    }
}

void join_finished_loops(std::vector<BridgeLoopThread>& loops) {
    for (auto& loop : loops) {
        if (loop.finished()) {
            loop.join();
        }
    }
    // A loop that finishes between the two passes is erased without the join above; its destructor
    // or the move assignment over it then joins it.
    std::erase_if(loops, [](const BridgeLoopThread& loop) { return loop.finished(); });
}

}  // namespace

ArBridgeService::~ArBridgeService() {
    // The senders must be gone before the joins, since a quiet loop keeps waiting while its
    // command channel has a sender.
    stop_driver(*this, send_shutdown_without_waiting);
    for (auto& loop : loops) {
        loop.join();
    }
}

void start_ar_driver(ArBridgeService& service, std::uint8_t kind) {
    if (!service.tx) {
        common_skf::log_error(kArBridgeServiceLogTarget, "ArDriverService: tx is not available");
        return;
    }
    FusionEventSink sink = *service.tx;
    stop_ar_driver(service);
    // An old loop that is still ending is not waited for: it stays in the list beside the new one
    // until a later start or the destructor joins it.
    join_finished_loops(service.loops);
    auto [bridge_sender, bridge_commands] = channels::bounded_channel<BridgeCommand>(kBridgeCommandCapacity);
    auto [fusion_sender, fusion_commands] =
        channels::bounded_channel<ar_bridge::FusionCommand>(ar_bridge::kFusionCommandCapacity);
    service.loops.emplace_back(std::move(bridge_commands), std::move(fusion_commands),
                               std::move(sink), kind, service.env);
    // Stored only once the loop thread exists: if creating it throws, the service is left without
    // senders, as after a stop.
    service.bridge_command_sender = std::move(bridge_sender);
    service.fusion_command_sender = std::move(fusion_sender);
}

void stop_ar_driver(ArBridgeService& service) {
    stop_driver(service, [](channels::Sender<ar_bridge::FusionCommand>& sender) {
        (void)sender.send(ar_bridge::FusionCommand::Shutdown);
    });
}

tl::expected<void, std::string> send_fusion_command(ArBridgeService& service,
                                                    ar_bridge::FusionCommand command) {
    if (!service.fusion_command_sender) {
        return tl::make_unexpected(std::string("ArBridge is not available"));
    }
    if (!service.fusion_command_sender->send(command)) {
        return tl::make_unexpected(std::string(kSendFailed));
    }
    return {};
}

tl::expected<void, std::string> send_bridge_command(ArBridgeService& service,
                                                    BridgeCommand command) {
    if (!service.bridge_command_sender) {
        return tl::make_unexpected(std::string("Sender is not available"));
    }
    // Checked before queuing so that the caller gets the error; once the command is queued, the
    // loop can only log it.
    if (const auto* udp = std::get_if<StartUdpHandler>(&command)) {
        if (auto target = opentrack_target(udp->config); !target) {
            return tl::make_unexpected(std::move(target.error()));
        }
    }
    if (!service.bridge_command_sender->send(std::move(command))) {
        return tl::make_unexpected(std::string(kSendFailed));
    }
    return {};
}

}  // namespace luskoxr_native
