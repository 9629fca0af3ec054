/*
 * Runs one bridge loop, which starts the bridge thread and then takes one handler command or one
 * fusion event per pass. Commands create, retune or drop the mouse and OpenTrack outputs; IMU
 * updates drive those outputs, while other events are posted to the user interface. The outputs
 * belong to the loop's own thread, so commands and events reach them one at a time without a lock.
 * BridgeLoopThread gives the loop its thread, logs what it throws and raises a flag that tells the
 * owner it can be joined.
 */
#include "api/services/bridge_loop.hpp"

#include <exception>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/ar_bridge_handlers/opentrack_udp.hpp"
#include "api/runtime/quat_handles.hpp"
#include "api/services/ar_bridge_service.hpp"
#include "ar_bridge/ar_bridge.hpp"
#include "channels/select.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/log.hpp"
#include "platform/x11/pointer_control.hpp"

namespace luskoxr_native {

namespace {

using ar_bridge::FusionEvent;
namespace event = ar_bridge::fusion_event;

/// The head-motion outputs of one loop.
struct Outputs {
    std::optional<MouseEventHandler> mouse;
    std::optional<OpenTrackSender> opentrack;
};

void log_info(std::string_view message) {
    common_skf::log_info(kArBridgeServiceLogTarget, "{}", message);
}

void apply(Outputs& outputs, const BridgeLoopEnv& env, BridgeCommand command) {
    common_skf::log_info(kArBridgeServiceLogTarget, "Received command: {}",
                         common_skf::debug_form(command));
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, StartMouseHandler>) {
                // A repeated start keeps the handler: a start at 1000 followed by one at 500
                // creates one handler and then sets its sensitivity to 500.
                if (outputs.mouse) {
                    set_mouse_sensitivity(*outputs.mouse, c.config.sensitivity);
                } else {
                    outputs.mouse = create_mouse_event_handler(c.config.sensitivity, env.open_pointer);
                }
            } else if constexpr (std::is_same_v<C, StopMouseHandler>) {
                if (outputs.mouse) {
                    // As at the loop's end, the pointer is handed over while the handler still
                    // exists.
                    release_simulator(*outputs.mouse);
                    outputs.mouse.reset();
                }
            } else if constexpr (std::is_same_v<C, StartUdpHandler>) {
                // The call refuses a bad host or port before queuing; this
                // only keeps a sender from ever holding one.
                auto applied = outputs.opentrack
                                   ? opentrack_update_config(*outputs.opentrack, c.config)
                                   : create_opentrack_sender(c.config, env.open_udp_socket)
                                         .map([&](OpenTrackSender sender) {
                                             outputs.opentrack = std::move(sender);
                                         });
                // The caller that queued the command gets no word of this failure. The loop goes
                // on, and when a creation failed the output stays absent.
                if (!applied) {
                    common_skf::log_error(kArBridgeServiceLogTarget, "{}", applied.error());
                }
            } else {
                outputs.opentrack.reset();
            }
        },
        command);
}

/// False when the event ends the loop.
bool handle(Outputs& outputs, const FusionEventSink& sink, const FusionEvent& fusion_event) {
    // IMU updates stop here and are not posted to the stream; with both outputs absent they have
    // no effect.
    if (const auto* imu = std::get_if<event::UpdateImu>(&fusion_event)) {
        if (outputs.mouse) {
            head_mouse_step(*outputs.mouse, imu->orientation);
        }
        if (outputs.opentrack) {
            opentrack_send(*outputs.opentrack, imu->orientation);
        }
        return true;
    }
    // Posting comes before the two checks below, so the listener receives the disconnection or
    // error item before the loop ends.
    if (auto posted = sink.post(fusion_event, quat_handles()); !posted) {
        common_skf::log_error(kArBridgeServiceLogTarget, "Error sending event: {}", posted.error());
        return false;
    }
    if (const auto* gone = std::get_if<event::GlassDisconnected>(&fusion_event)) {
        common_skf::log_error(kArBridgeServiceLogTarget, "Glass Disconnected: {}", gone->name);
        return false;
    }
    if (const auto* error = std::get_if<event::Error>(&fusion_event)) {
        common_skf::log_error(kArBridgeServiceLogTarget, "Error: {}", error->text);
        return false;
    }
    return true;
}

}  // namespace

BridgeLoopEnv default_bridge_loop_env() {
    return {ar_bridge::start_ar_bridge, platform::x11::open_pointer_control,
            platform::open_udp_socket};
}

void bridge_loop(channels::Receiver<BridgeCommand> commands,
                 channels::Receiver<ar_bridge::FusionCommand> fusion_commands, FusionEventSink sink,
                 std::uint8_t kind, const BridgeLoopEnv& env) {
    // The only event sender is moved to the bridge thread's starter. The loop keeps none, so it
    // can see the channel close when the other side lets go.
    auto [event_sender, events] = channels::bounded_channel<FusionEvent>(ar_bridge::kFusionEventCapacity);
    env.start_bridge(std::move(event_sender), std::move(fusion_commands), kind);
    Outputs outputs;
    // Held in an optional so that the teardown can drop it at a chosen point, after the channels
    // and outputs.
    std::optional<FusionEventSink> own_sink(std::move(sink));
    std::minstd_rand random(std::random_device{}());
    for (bool running = true; running;) {
        // The index follows the argument order: 0 is a command, 1 a fusion event. An empty result
        // in either means that channel is closed.
        auto taken = channels::select(commands, events, random);
        if (taken.index() == 0) {
            auto& command = std::get<0>(taken);
            // This is how a normal stop arrives: the service has dropped its command sender.
            if (!command) {
                common_skf::log_warn(kArBridgeServiceLogTarget, "Bridge channel closed: {}",
                                     channels::kRecvErrorText);
                break;
            }
            apply(outputs, env, std::move(*command));
        } else {
            auto& fusion_event = std::get<1>(taken);
            if (!fusion_event) {
                common_skf::log_warn(kArBridgeServiceLogTarget, "Fusion channel closed: {}",
                                     channels::kRecvErrorText);
                break;
            }
            // Only an event can clear the flag; a command that fails to apply leaves the loop
            // running.
            running = handle(outputs, *own_sink, *fusion_event);
        }
    }
    log_info("ArBridgeService Stopped");
    // In this order: the bridge thread's later sends fail, the socket
    // closes, the pointer goes to its release thread, later handler
    // commands fail, and this loop's hold on the stream ends.
    { auto gone = std::move(events); }
    outputs.opentrack.reset();
    if (outputs.mouse) {
        release_simulator(*outputs.mouse);
        outputs.mouse.reset();
    }
    { auto gone = std::move(commands); }
    own_sink.reset();
}

// The lambda copies finished_, which is declared before thread_ and so is already set here.
// Sharing the flag lets this object be moved while the thread runs.
BridgeLoopThread::BridgeLoopThread(channels::Receiver<BridgeCommand> commands,
                                   channels::Receiver<ar_bridge::FusionCommand> fusion_commands,
                                   FusionEventSink sink, std::uint8_t kind, BridgeLoopEnv env)
    : thread_([finished = finished_, commands = std::move(commands),
               fusion_commands = std::move(fusion_commands), sink = std::move(sink), kind,
               env = std::move(env)]() mutable {
          // An exception leaving a thread's function would terminate the process, so it is logged
          // here and counts as the loop's end.
          try {
              bridge_loop(std::move(commands), std::move(fusion_commands), std::move(sink), kind,
                          env);
          } catch (const std::exception& e) {
              common_skf::log_error(kArBridgeServiceLogTarget, "ArBridgeService failed: {}",
                                    e.what());
          } catch (...) {
              common_skf::log_error(kArBridgeServiceLogTarget, "ArBridgeService failed");
          }
          // Set last, on success and failure alike, so joining a loop that reports finished waits
          // only for the thread to exit.
          finished->store(true);
      }) {}

// Erasing from a vector moves later loops over earlier ones, and assigning to a std::thread that
// is still joinable terminates the process, hence the join. The source is left without a flag, so
// finished() must not be called on it.
BridgeLoopThread& BridgeLoopThread::operator=(BridgeLoopThread&& other) noexcept {
    join();
    finished_ = std::move(other.finished_);
    thread_ = std::move(other.thread_);
    return *this;
}

// Destroying a joinable std::thread would also terminate the process.
BridgeLoopThread::~BridgeLoopThread() {
    join();
}

void BridgeLoopThread::join() {
    // False after an earlier join or a move, which makes repeated calls harmless, such as an
    // explicit join followed by the destructor's.
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace luskoxr_native
