#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "api/ar_bridge_handlers/mouse_event_handler.hpp"
#include "api/runtime/ui_stream_sink.hpp"
#include "api/services/bridge_command.hpp"
#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "channels/channel.hpp"
#include "platform/udp_socket.hpp"

namespace luskoxr_native {

/// Starts a detached bridge thread (production: ar_bridge::start_ar_bridge).
using BridgeThreadStarter =
    std::function<void(channels::Sender<ar_bridge::FusionEvent> events,
                       channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t kind)>;

/// What a bridge loop reaches outside itself.
struct BridgeLoopEnv {
    BridgeThreadStarter start_bridge;
    PointerControlFactory open_pointer;
    platform::UdpSocketOpener open_udp_socket;
};

/// The glasses' bridge thread, the X pointer and POSIX UDP sockets.
[[nodiscard]] BridgeLoopEnv default_bridge_loop_env();

/// Starts the bridge thread with a new event channel, then serves that
/// channel and `commands` (whichever is ready, in random order when both
/// are) until `commands` has no sender left, a post to `sink` fails, or the
/// glasses report an error or their disconnection. Owns both head-motion
/// outputs, which start absent and go with it.
void bridge_loop(channels::Receiver<BridgeCommand> commands,
                 channels::Receiver<ar_bridge::FusionCommand> fusion_commands, FusionEventSink sink,
                 std::uint8_t kind, const BridgeLoopEnv& env);

/// A bridge loop on a thread of its own. It ends by itself once its command
/// channel has no sender left (at most one pass of the loop later), or
/// earlier as bridge_loop says.
class BridgeLoopThread {
  public:
    BridgeLoopThread(channels::Receiver<BridgeCommand> commands,
                     channels::Receiver<ar_bridge::FusionCommand> fusion_commands,
                     FusionEventSink sink, std::uint8_t kind, BridgeLoopEnv env);
    BridgeLoopThread(BridgeLoopThread&&) noexcept = default;
    /// Joins this loop first.
    BridgeLoopThread& operator=(BridgeLoopThread&& other) noexcept;
    ~BridgeLoopThread();

    [[nodiscard]] bool finished() const { return finished_->load(); }
    /// Waits for the loop to end.
    void join();

  private:
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

}  // namespace luskoxr_native
