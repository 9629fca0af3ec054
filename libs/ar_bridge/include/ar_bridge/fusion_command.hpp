#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common_skf/enum_variants.hpp"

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

template <>
struct common_skf::EnumVariants<ar_bridge::FusionCommand> {
    static constexpr std::string_view name = "FusionCommand";
    static constexpr std::array<std::string_view, 5> names{
        "StartCalibration", "StopCalibration", "ResetCalibration", "Shutdown", "SimulateError"};
};
