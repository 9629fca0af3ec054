#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "ar_bridge/quat.hpp"
#include "common_skf/debug_form.hpp"

namespace ar_bridge {

namespace fusion_event {

/// 0.0 to 1.0, with each sample of a running calibration.
struct CalibrationProgress {
    float value = 0.0F;
    bool operator==(const CalibrationProgress&) const = default;
};
/// True when a calibration starts; false when it is stopped or completes.
struct CalibrationStarted {
    bool value = false;
    bool operator==(const CalibrationStarted&) const = default;
};
/// Whether calibration data are in force.
struct Calibrated {
    bool value = false;
    bool operator==(const Calibrated&) const = default;
};
/// The glasses' model name.
struct GlassConnected {
    std::string name;
    bool operator==(const GlassConnected&) const = default;
};
struct GlassDisconnected {
    std::string name;
    bool operator==(const GlassDisconnected&) const = default;
};
/// The orientation after a fused sample.
struct UpdateImu {
    Quat orientation;
    bool operator==(const UpdateImu&) const = default;
};
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};

}  // namespace fusion_event

/// The bridge thread's output, in this variant order.
using FusionEvent =
    std::variant<fusion_event::CalibrationProgress, fusion_event::CalibrationStarted,
                 fusion_event::Calibrated, fusion_event::GlassConnected,
                 fusion_event::GlassDisconnected, fusion_event::UpdateImu, fusion_event::Error>;

/// Room in the event channel out of a bridge thread.
inline constexpr std::size_t kFusionEventCapacity = 64;

}  // namespace ar_bridge

/// The variant's name with its payload: `Calibrated(true)`,
/// `CalibrationProgress(0.5)`, `GlassConnected("XREAL Air 2")`,
/// `UpdateImu(Quat(0.0, 0.0, 0.0, 1.0))`.
template <>
struct common_skf::DebugForm<ar_bridge::FusionEvent> {
    static void write(std::string& out, const ar_bridge::FusionEvent& event);
};
