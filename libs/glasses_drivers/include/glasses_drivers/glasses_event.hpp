#pragma once

#include <cstdint>
#include <variant>

namespace glasses_drivers {

/// Three f32 components (x, y, z).
struct Vec3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    bool operator==(const Vec3&) const = default;
};

/// One inertial sample. `timestamp` in microseconds on the glasses' or the
/// host's clock (only differences between samples matter), accelerometer in
/// m/s², gyroscope in rad/s.
struct ImuSample {
    std::uint64_t timestamp = 0;
    Vec3 accelerometer;
    Vec3 gyroscope;
    bool operator==(const ImuSample&) const = default;
};

/// As ImuSample, plus a magnetometer vector (RayNeo puts its own orientation
/// angles, in radians, there).
struct ImuSampleWithMag {
    std::uint64_t timestamp = 0;
    Vec3 accelerometer;
    Vec3 gyroscope;
    Vec3 magnetometer;
    bool operator==(const ImuSampleWithMag&) const = default;
};

/// Radians; the rotation Ry(first)·Rx(second)·Rz(third).
struct EulerAngles {
    float first = 0.0F;
    float second = 0.0F;
    float third = 0.0F;
    bool operator==(const EulerAngles&) const = default;
};

/// A quaternion with the scalar part first; (1, 0, 0, 0) is no rotation.
struct Orientation {
    float w = 1.0F;
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    bool operator==(const Orientation&) const = default;
};

struct KeyPress {
    std::uint8_t key = 0;
    bool operator==(const KeyPress&) const = default;
};

struct ProximityNear {
    bool operator==(const ProximityNear&) const = default;
};

struct ProximityFar {
    bool operator==(const ProximityFar&) const = default;
};

struct AmbientLight {
    std::uint16_t value = 0;
    bool operator==(const AmbientLight&) const = default;
};

/// The Nreal Light MCU's message with the letter "S".
struct McuMessageS {
    bool operator==(const McuMessageS&) const = default;
};

/// What `Glasses::next_event` returns. The kind numbers of the wire forms
/// skip 5, so the variant index equals the kind number only up to 4.
using GlassesEvent = std::variant<ImuSample, ImuSampleWithMag, EulerAngles, Orientation, KeyPress,
                                  ProximityNear, ProximityFar, AmbientLight, McuMessageS>;

}  // namespace glasses_drivers
