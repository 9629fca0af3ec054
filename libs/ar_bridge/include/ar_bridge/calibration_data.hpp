#pragma once

#include <string>
#include <string_view>

#include "ar_bridge/quat.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/record_fields.hpp"
#include "glasses_drivers/glasses_event.hpp"

namespace ar_bridge {

/// The stored sensor biases of one glasses model. Only `gyro_bias` is used
/// by the fusion; the others are kept and logged.
struct CalibrationData {
    glasses_drivers::Vec3 gyro_bias;   ///< rad/s, subtracted from every gyroscope sample
    glasses_drivers::Vec3 accel_bias;  ///< m/s²
    glasses_drivers::Vec3 mag_bias;
    Quat quat_bias;
    bool operator==(const CalibrationData&) const = default;
};

/// Whether the record differs from the default in a bias the fusion or its
/// users count: gyroscope, accelerometer or quaternion (the magnetometer is
/// not looked at). Compared exactly; a NaN counts as different.
[[nodiscard]] bool is_calibrated(const CalibrationData& data);

/// "calibration_data_" + `model_name` with every space turned into "_".
[[nodiscard]] std::string calibration_record_name(std::string_view model_name);

}  // namespace ar_bridge

// A vector is stored as [x, y, z], a quaternion as [x, y, z, w].
template <>
struct common_skf::JsonCodec<glasses_drivers::Vec3> {
    static void write(JsonWriter& writer, const glasses_drivers::Vec3& v);
    static JsonResult<void> read(JsonReader& reader, glasses_drivers::Vec3& out);
};

template <>
struct common_skf::JsonCodec<ar_bridge::Quat> {
    static void write(JsonWriter& writer, const ar_bridge::Quat& q);
    static JsonResult<void> read(JsonReader& reader, ar_bridge::Quat& out);
};

template <>
struct common_skf::RecordFields<ar_bridge::CalibrationData> {
    static constexpr std::string_view name = "CalibrationData";
    static constexpr auto fields = std::tuple{
        field("gyro_bias", &ar_bridge::CalibrationData::gyro_bias),
        field("accel_bias", &ar_bridge::CalibrationData::accel_bias),
        field("mag_bias", &ar_bridge::CalibrationData::mag_bias),
        field("quat_bias", &ar_bridge::CalibrationData::quat_bias),
    };
};
