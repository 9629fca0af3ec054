/*
 * Drives the RayNeo glasses over HID, turning their sensor reports into smoothed IMU events
 * stamped with host time. open_rayneo finds the device, sets it to blocking mode, builds the
 * RayNeo object and sends commands 0 and 1. After that, next_event reads reports, passes them
 * through parse_rayneo_report and runs the results through the two filters. The filters keep state
 * from one call to the next, so samples must reach them in order. Destroying the object sends
 * command 2.
 */
#include "rayneo.hpp"

#include <array>
#include <utility>

#include "common_skf/line_printer.hpp"
#include "glasses_drivers/openers.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr int kReadTimeoutMs = 250;
constexpr std::size_t kReportSize = 64;
constexpr std::size_t kMinReport = 36;
constexpr std::size_t kReportWithThirdAngle = 40;
constexpr std::uint8_t kSensorReportTag = 0x65;
constexpr float kPi = 3.1415927F;

float radians(float degrees) {
    return degrees * kPi / 180.0F;
}

}  // namespace

std::optional<RayNeoReport> parse_rayneo_report(std::span<const std::uint8_t> report,
                                                std::size_t received) {
    // The span must hold 40 bytes even when only 36 were received, because the third angle at
    // bytes 36 to 39 is read in either case. The caller meets this with its 64-byte buffer.
    if (received < kMinReport || report.size() < kReportWithThirdAngle ||
        report[1] != kSensorReportTag) {
        return std::nullopt;
    }
    const auto vec = [&](std::size_t at) {
        return Vec3{read_f32_le(report, at), read_f32_le(report, at + 4),
                    read_f32_le(report, at + 8)};
    };
    RayNeoReport parsed{vec(4), vec(16), vec(28)};
    // Between 36 and 39 received bytes, the third angle is absent or incomplete, so whatever was
    // read there is replaced.
    if (received < kReportWithThirdAngle) {
        parsed.angles.z = 0.0F;
    }
    return parsed;
}

RayNeo::RayNeo(HidDevicePtr device, platform::Clock& clock)
    : device_(std::move(device)), clock_(clock) {}

// A destructor cannot return an error, so a failure is printed instead.
RayNeo::~RayNeo() {
    if (auto sent = send_command(2); !sent) {
        common_skf::println("Error during cleanup: {}", sent.error().display());
    }
}

// Only a failed write counts as failure. The call also waits up to kReadTimeoutMs for one report
// and discards it.
GlassesResult<void> RayNeo::send_command(std::uint8_t value) {
    const std::array<std::uint8_t, 4> command{0x00, 0x66, value, 0x00};
    if (auto written = device_->write(command); !written) {
        common_skf::println("Failed to send command: {}", written.error().message);
        return tl::make_unexpected(Other("Failed to send command"));
    }
    // The reply carries nothing the driver needs.
    std::array<std::uint8_t, kReportSize> reply{};
    if (auto received = device_->read_timeout(reply, kReadTimeoutMs); !received) {
        common_skf::println("Failed to read response: {}", received.error().message);
    }
    return {};
}

GlassesResult<GlassesEvent> RayNeo::next_event() {
    // Reports that do not parse are skipped with a fresh read, without a limit on their number. A
    // read that times out with nothing ends the call with an error.
    while (true) {
        std::array<std::uint8_t, kReportSize> report{};
        auto received = device_->read_timeout(report, kReadTimeoutMs);
        if (!received) {
            return tl::make_unexpected(Other("Failed to read sensor data"));
        }
        if (*received == 0) {
            return tl::make_unexpected(Other("No data received from device"));
        }
        const auto parsed = parse_rayneo_report(report, *received);
        if (!parsed) {
            continue;
        }
        // The gyroscope filter derives its time step from this value, so the step reflects when
        // the host handled the reports.
        const std::uint64_t timestamp = clock_.system_time_us();
        const Vec3& g = parsed->gyroscope;
        const Vec3& a = parsed->angles;
        // The glasses' x axis points the other way, and their y and z are
        // our z and y.
        const Vec3 gyro_input{-g.x * kPi / 180.0F, radians(g.z), radians(g.y)};
        // The gyroscope is the one vector with remapped axes; acceleration and angles keep the
        // order of the report.
        return ImuSampleWithMag{
            timestamp,
            accelerometer_.filter(parsed->accelerometer),
            gyroscope_.filter(gyro_input, timestamp),
            Vec3{radians(a.x), radians(a.y), radians(a.z)},
        };
    }
}

GlassesResult<GlassesPtr> open_rayneo(GlassesEnv& env) {
    auto devices = env.hid.enumerate();
    if (!devices) {
        return tl::make_unexpected(std::move(devices.error()));
    }
    // Points into `devices`, which must therefore stay alive until the path has been used.
    const HidDeviceInfo* found = nullptr;
    for (const HidDeviceInfo& info : *devices) {
        if (info.vendor_id == kRayNeoVendorId && info.product_id == kRayNeoProductId) {
            found = &info;
            break;
        }
    }
    if (found == nullptr) {
        return tl::make_unexpected(NotFound{});
    }
    auto device = env.hid.open_path(found->path);
    if (!device) {
        return tl::make_unexpected(std::move(device.error()));
    }
    if (auto blocking = (*device)->set_nonblocking(false); !blocking) {
        return tl::make_unexpected(GlassesError(std::move(blocking.error())));
    }
    // Built before the commands are sent, so if one fails, the early return destroys the object
    // and its destructor still sends 2.
    auto glasses = std::make_unique<RayNeo>(std::move(*device), env.clock);
    for (const std::uint8_t value : std::array<std::uint8_t, 2>{0, 1}) {
        if (auto sent = glasses->send_command(value); !sent) {
            return tl::make_unexpected(std::move(sent.error()));
        }
    }
    return glasses;
}

}  // namespace glasses_drivers
