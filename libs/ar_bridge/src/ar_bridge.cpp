/*
 * Runs one pair of glasses on a detached thread: opens it, then alternates between polling
 * commands and reading sensor events, which FusionData turns into outgoing FusionEvents.
 * start_ar_bridge spawns the thread, ar_bridge_thread keeps exceptions from leaving it, and run
 * holds the loop. A consumer is sent GlassConnected, then Calibrated, before the first
 * orientation; Shutdown or a read error later ends the run with GlassDisconnected. When no glasses
 * can be opened, one Error event is sent instead.
 */
#include "ar_bridge/ar_bridge.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ar_bridge/fusion_data.hpp"
#include "common_skf/fatal_error.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "glasses_drivers/factory.hpp"

namespace ar_bridge {
namespace {

using glasses_drivers::ArDeviceType;
using glasses_drivers::GlassesPtr;
using glasses_drivers::GlassesResult;

// Tries the requested kind first and falls back to detection; kNoArDeviceType goes straight to
// detection. The caller therefore sees only the detection error.
GlassesResult<GlassesPtr> open_glasses(BridgeEnv& env, std::uint8_t kind) {
    if (kind != glasses_drivers::kNoArDeviceType) {
        if (auto glasses = env.open_kind(static_cast<ArDeviceType>(kind))) {
            return glasses;
        }
        // A wrong kind still ends in detection; its error is of no interest.
    }
    return env.open_any();
}

void run(BridgeEnv& env, channels::Sender<FusionEvent> events,
         channels::Receiver<FusionCommand> commands, std::uint8_t kind) {
    common_skf::print_line("Starting ar_bridge");
    auto opened = open_glasses(env, kind);
    if (!opened) {
        (void)events.send(fusion_event::Error{"GlassesError: " + opened.error().display()});
        return;
    }
    GlassesPtr glasses = std::move(*opened);
    const std::string name(glasses->model_name());

    // Declared after the glasses so it is released first.
    std::optional<FusionData> fusion;
    // Loading the calibration record can throw. Nothing has been announced yet, so a consumer is
    // not told of a connection that never came into use.
    fusion.emplace(name, events, env.open_store, env.clock);

    // A failed send is only logged here, and the loop still starts.
    if (!events.send(fusion_event::GlassConnected{name})) {
        common_skf::log_error(kBridgeLogTarget, "Error sending GlassConnected event: {}",
                              channels::kSendErrorDebug);
    }
    if (!events.send(fusion_event::Calibrated{is_calibrated(fusion->calibration())})) {
        common_skf::log_error(kBridgeLogTarget, "Error sending Calibrated event: {}",
                              channels::kSendErrorDebug);
    }

    while (true) {
        // An empty channel and one without senders both mean "no command":
        // the glasses keep being read until Shutdown or a read error.
        if (auto command = commands.try_recv()) {
            switch (*command) {
                case FusionCommand::StartCalibration:
                    fusion->start_calibration();
                    break;
                case FusionCommand::StopCalibration:
                    fusion->stop_calibration();
                    break;
                case FusionCommand::ResetCalibration:
                    fusion->reset_calibration();
                    break;
                case FusionCommand::Shutdown:
                    (void)events.send(fusion_event::GlassDisconnected{name});
                    fusion.reset();
                    glasses.reset();
                    return;
                case FusionCommand::SimulateError:
                    break;
            }
            // Waiting commands are drained before the next read, so a queued stop and start both
            // take effect before another sample is fused.
            continue;
        }
        // A command that arrives during this call is handled only after it returns and its event
        // has been fused.
        auto event = glasses->next_event();
        if (!event) {
            (void)events.send(fusion_event::Error{"ReadError: " + event.error().debug()});
            (void)events.send(fusion_event::GlassDisconnected{name});
            fusion.reset();
            glasses.reset();
            return;
        }
        fusion->fusion_update(*event);
    }
}

}  // namespace

BridgeEnv default_bridge_env() {
    return BridgeEnv{
        [](ArDeviceType kind) { return glasses_drivers::new_glasses(kind); },
        [] { return glasses_drivers::any_glasses(); },
        settings_calibration_store(),
        glasses_drivers::default_glasses_env().clock,
    };
}

void ar_bridge_thread(BridgeEnv& env, channels::Sender<FusionEvent> events,
                      channels::Receiver<FusionCommand> commands, std::uint8_t kind) {
    // An exception leaving a thread would end the whole process; here it
    // ends only this bridge (the settings store's fatal failure among them).
    try {
        // If run throws, unwinding releases the fusion before the glasses, the same order as in
        // its normal exits.
        run(env, std::move(events), std::move(commands), kind);
    } catch (const std::exception& e) {
        common_skf::print_line(e.what());
    } catch (...) {
        common_skf::print_line("ar_bridge: unknown failure");
    }
}

void start_ar_bridge(channels::Sender<FusionEvent> events,
                     channels::Receiver<FusionCommand> commands, std::uint8_t kind) {
    try {
        // The lambda is mutable so that the captured channel ends can be moved onward. The
        // environment is a local of the new thread and outlives the bridge call that borrows it.
        // Once detached, the thread cannot be joined; a Shutdown command is how the owner ends it.
        std::thread([events = std::move(events), commands = std::move(commands), kind]() mutable {
            BridgeEnv env = default_bridge_env();
            ar_bridge_thread(env, std::move(events), std::move(commands), kind);
        }).detach();
    } catch (const std::system_error&) {
        // This is thrown on the caller's thread, since the bridge thread never came to exist.
        throw common_skf::FatalError("failed to spawn thread");
    }
}

}  // namespace ar_bridge
