#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "channels/channel.hpp"

namespace skyloom {

/// Starts a bridge thread on the far ends of its two channels.
using BridgeStarter = std::function<void(channels::Sender<ar_bridge::FusionEvent>,
                                         channels::Receiver<ar_bridge::FusionCommand>)>;

/// The workspace's ends of the two channels to its bridge thread (a
/// resource, inserted once and never removed). The frame loop never waits
/// on either: commands the full command channel cannot take wait here, in
/// order, and go first at the next try.
class ArBridge {
  public:
    ArBridge(channels::Sender<ar_bridge::FusionCommand> commands,
             channels::Receiver<ar_bridge::FusionEvent> events)
        : commands_(std::move(commands)), events_(std::move(events)) {}

    /// Puts the command behind those still waiting.
    void queue(ar_bridge::FusionCommand command) { waiting_.push_back(command); }

    /// Sends the waiting commands, oldest first, while the channel has room.
    /// A command for a bridge thread that has gone is logged (target
    /// "ar_bridge") and dropped.
    void send_waiting();

    /// Commands not sent yet.
    [[nodiscard]] std::size_t waiting() const { return waiting_.size(); }

    /// The bridge's next event; none while the channel is empty or once the
    /// bridge thread has gone.
    [[nodiscard]] std::optional<ar_bridge::FusionEvent> try_recv();

  private:
    channels::Sender<ar_bridge::FusionCommand> commands_;
    channels::Receiver<ar_bridge::FusionEvent> events_;
    std::deque<ar_bridge::FusionCommand> waiting_;
};

/// Makes the command channel (ar_bridge::kFusionCommandCapacity) and the
/// event channel (ar_bridge::kFusionEventCapacity), hands their far ends to
/// `start` and keeps the near ones.
ArBridge ar_bridge_start(const BridgeStarter& start);

/// The bridge thread of the real glasses, detecting their kind; throws
/// common_skf::FatalError "failed to spawn thread" when no thread starts.
void start_detecting_bridge(channels::Sender<ar_bridge::FusionEvent> events,
                            channels::Receiver<ar_bridge::FusionCommand> commands);

}  // namespace skyloom
