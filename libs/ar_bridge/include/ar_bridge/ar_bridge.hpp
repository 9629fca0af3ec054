#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "ar_bridge/calibration_store.hpp"
#include "ar_bridge/fusion_command.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "channels/channel.hpp"
#include "glasses_drivers/ar_device_type.hpp"
#include "glasses_drivers/glasses.hpp"
#include "platform/clock.hpp"

namespace ar_bridge {

/// Log target of the bridge thread.
inline constexpr std::string_view kBridgeLogTarget = "ar_bridge";

/// What a bridge thread reaches outside itself.
struct BridgeEnv {
    std::function<glasses_drivers::GlassesResult<glasses_drivers::GlassesPtr>(
        glasses_drivers::ArDeviceType)>
        open_kind;
    std::function<glasses_drivers::GlassesResult<glasses_drivers::GlassesPtr>()> open_any;
    CalibrationStoreOpener open_store;
    platform::Clock& clock;
};

/// The real glasses, the process's settings store and the system clock.
[[nodiscard]] BridgeEnv default_bridge_env();

/// The bridge thread's body: opens the glasses (`kind` 0 to 6, or
/// glasses_drivers::kNoArDeviceType to detect them), reports them, then
/// alternates between one command and one glasses event until `Shutdown` or
/// the first read error. Never throws: a failure that would end the thread
/// is printed and ends it.
void ar_bridge_thread(BridgeEnv& env, channels::Sender<FusionEvent> events,
                      channels::Receiver<FusionCommand> commands, std::uint8_t kind);

/// Starts the bridge on a detached thread of its own with the default
/// environment. The thread ends after `Shutdown`, a read error, or when no
/// glasses could be opened. Throws common_skf::FatalError "failed to spawn
/// thread" when no thread can be started.
void start_ar_bridge(channels::Sender<FusionEvent> events,
                     channels::Receiver<FusionCommand> commands, std::uint8_t kind);

}  // namespace ar_bridge
