#pragma once

#include <cstddef>
#include <cstdint>

namespace ar_bridge {

/// The bridge thread's input. `SimulateError` is kept last for the variant
/// numbering of the workspace program's build; nothing sends it and the
/// bridge thread ignores it.
enum class FusionCommand : std::uint8_t {
    StartCalibration,
    StopCalibration,
    ResetCalibration,
    Shutdown,
    SimulateError,
};

/// Room in the command channel into a bridge thread.
inline constexpr std::size_t kFusionCommandCapacity = 5;

}  // namespace ar_bridge
