/*
 * Tells whether a calibration record differs from the defaults, derives the name it is stored
 * under, and reads and writes vectors and quaternions as plain JSON number arrays.
 */
#include "ar_bridge/calibration_data.hpp"

#include <array>

namespace ar_bridge {

bool is_calibrated(const CalibrationData& data) {
    const CalibrationData none{};
    // != rather than == so a NaN component counts as a difference.
    const auto differs = [](const glasses_drivers::Vec3& a, const glasses_drivers::Vec3& b) {
        return a.x != b.x || a.y != b.y || a.z != b.z;
    };
    const Quat& q = data.quat_bias;
    const Quat& i = none.quat_bias;
    return differs(data.gyro_bias, none.gyro_bias) || differs(data.accel_bias, none.accel_bias) ||
           q.x != i.x || q.y != i.y || q.z != i.z || q.w != i.w;
}

// Replaces spaces only: "Model A 2" gives calibration_data_Model_A_2. Changing this mapping would
// leave biases already saved under the old name unread.
std::string calibration_record_name(std::string_view model_name) {
    std::string name = "calibration_data_";
    for (const char c : model_name) {
        name += c == ' ' ? '_' : c;
    }
    return name;
}

}  // namespace ar_bridge

namespace common_skf {

void JsonCodec<glasses_drivers::Vec3>::write(JsonWriter& writer, const glasses_drivers::Vec3& v) {
    json_write(writer, std::array{v.x, v.y, v.z});
}

JsonResult<void> JsonCodec<glasses_drivers::Vec3>::read(JsonReader& reader,
                                                        glasses_drivers::Vec3& out) {
    std::array<float, 3> values{};
    // The output is assigned only after the whole array parsed, so a failed read leaves it as it
    // was.
    return json_read(reader, values).map([&] { out = {values[0], values[1], values[2]}; });
}

void JsonCodec<ar_bridge::Quat>::write(JsonWriter& writer, const ar_bridge::Quat& q) {
    json_write(writer, std::array{q.x, q.y, q.z, q.w});
}

JsonResult<void> JsonCodec<ar_bridge::Quat>::read(JsonReader& reader, ar_bridge::Quat& out) {
    std::array<float, 4> values{};
    return json_read(reader, values).map([&] {
        // The order x, y, z, w must match the writer above; otherwise stored rotations would load
        // as different ones.
        out = {values[0], values[1], values[2], values[3]};
    });
}

}  // namespace common_skf
