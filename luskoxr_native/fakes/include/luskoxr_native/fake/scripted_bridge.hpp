#pragma once

// Implements: the bridge thread of an AR bridge loop, played by a script.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "api/services/bridge_loop.hpp"
#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "channels/channel.hpp"

namespace luskoxr_native::fake {

/// One started bridge thread. It waits, without polling, for a command or
/// a step of its script: records every command it takes, answers Shutdown
/// with GlassDisconnected and ends; sends the events it is given; can let go
/// of its event sender or stop taking commands for a while. Thread-safe.
class ScriptedBridgeThread {
  public:
    ScriptedBridgeThread(channels::Sender<ar_bridge::FusionEvent> events,
                         channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t kind,
                         std::string model);
    /// Ends the thread (as if the process ended) and joins it.
    ~ScriptedBridgeThread();
    ScriptedBridgeThread(const ScriptedBridgeThread&) = delete;
    ScriptedBridgeThread& operator=(const ScriptedBridgeThread&) = delete;

    std::uint8_t kind() const { return kind_; }
    /// Sends each event in turn, each with a blocking send.
    void send(std::vector<ar_bridge::FusionEvent> events);
    /// GlassConnected with the model, then Calibrated(false).
    void connect();
    /// The thread's event sender goes: its loop sees the channel close once
    /// the events already sent are taken.
    void drop_event_sender();
    /// While paused, commands stay in their channel. Returns once the
    /// thread has taken the change.
    void pause_commands(bool paused);

    std::vector<ar_bridge::FusionCommand> commands() const;
    /// Waits up to `timeout` until `count` commands were taken.
    bool wait_for_commands(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    /// Waits up to `timeout` until the thread ended after a Shutdown.
    bool wait_until_shut_down(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    /// Sends that failed because the loop was gone.
    std::size_t failed_sends() const;

  private:
    struct DropSender {};
    struct Pause {
        bool paused;
    };
    struct End {};
    using Step = std::variant<std::vector<ar_bridge::FusionEvent>, DropSender, Pause, End>;

    ScriptedBridgeThread(channels::Sender<ar_bridge::FusionEvent> events,
                         channels::Receiver<ar_bridge::FusionCommand> commands, std::uint8_t kind,
                         std::string model,
                         std::pair<channels::Sender<Step>, channels::Receiver<Step>> steps);

    void run(channels::Receiver<ar_bridge::FusionCommand> commands);
    void serve(channels::Receiver<ar_bridge::FusionCommand>& commands);
    /// False once the thread ends.
    bool take(const Step& step);
    void take(ar_bridge::FusionCommand command);

    std::uint8_t kind_;
    std::string model_;
    std::optional<channels::Sender<ar_bridge::FusionEvent>> events_;
    channels::Sender<Step> steps_;
    channels::Receiver<Step> step_receiver_;
    bool paused_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ar_bridge::FusionCommand> taken_;
    bool shut_down_ = false;
    bool paused_seen_ = false;
    bool ended_ = false;
    std::size_t failed_sends_ = 0;
    std::thread thread_;
};

/// The starter of scripted bridge threads, for BridgeLoopEnv. Thread-safe.
class ScriptedBridge {
  public:
    explicit ScriptedBridge(std::string model = "XREAL Air 2") : model_(std::move(model)) {}

    BridgeThreadStarter starter();
    /// The n-th thread started (from 0), waiting up to `timeout` for it;
    /// null when it did not come.
    ScriptedBridgeThread* thread(std::size_t n,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t starts() const;

  private:
    std::string model_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    std::vector<std::unique_ptr<ScriptedBridgeThread>> threads_;
};

}  // namespace luskoxr_native::fake
