// Rokid Air and Rokid Max: one HID device that only sends input reports.
#include "rokid.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "glasses_drivers/openers.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr int kReadTimeoutMs = 250;

constexpr std::uint8_t kCombinedReport = 0x11;
constexpr std::uint8_t kSingleSensorReport = 0x04;
constexpr std::uint8_t kKeyReport = 0x02;

// Takes three consecutive little-endian floats, 12 bytes in total, starting at `at`.
Vec3 read_vec3(std::span<const std::uint8_t> report, std::size_t at) {
    return {read_f32_le(report, at), read_f32_le(report, at + 4), read_f32_le(report, at + 8)};
}

// The glasses' axes as the fusion expects them.
Vec3 remap(const Vec3& v) {
    return {-v.x, v.z, v.y};
}

// Joins the HID device to a RokidReports decoder: the device supplies raw reports, and the decoder
// keeps the sensor, key and proximity state between them.
class Rokid final : public Glasses {
  public:
    Rokid(HidDevicePtr device, bool is_max) : device_(std::move(device)), is_max_(is_max) {}

    GlassesResult<std::string> serial_number() override { return std::string("Rokid"); }
    GlassesResult<GlassesEvent> next_event() override;
    GlassesResult<DisplayMode> current_display_mode() override { return DisplayMode{0}; }
    // Display modes cannot be changed through this driver, so callers get NotImplemented and not a
    // silent success.
    GlassesResult<void> change_display_mode(DisplayMode /*mode*/) override {
        return tl::make_unexpected(NotImplemented{});
    }
    std::string_view model_name() const override { return is_max_ ? "Rokid Max" : "Rokid Air"; }

  private:
    // Outlives each next_event call because one report can yield several events, which later calls
    // hand out.
    RokidReports reports_;
    HidDevicePtr device_;
    bool is_max_;
};

// Queued events are handed out before the device is read again, so a read error surfaces only once
// the queue is empty.
GlassesResult<GlassesEvent> Rokid::next_event() {
    while (reports_.empty()) {
        // Zeroed anew for each read, so a short report is followed by zeros and not by bytes of
        // the one before.
        std::array<std::uint8_t, kRokidReportSize> buffer{};
        auto n = device_->read_timeout(buffer, kReadTimeoutMs);
        if (!n) {
            return tl::make_unexpected(std::move(n.error()));
        }
        // Silence is not an error here: the glasses send only while worn
        // and moving, and the caller waits for them.
        if (*n == 0) {
            continue;
        }
        reports_.handle(buffer);
    }
    // The loop ends only when the queue holds an event, so the optional returned by pop has a
    // value here.
    return *reports_.pop();
}

}  // namespace

void RokidReports::handle(std::span<const std::uint8_t> bytes) {
    // The fixed-size copy lets the code below read at fixed offsets whatever the input length;
    // longer input is cut off at 64 bytes.
    std::array<std::uint8_t, kRokidReportSize> report{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
    switch (report[0]) {
        case kCombinedReport: {
            ImuSampleWithMag sample;
            // Scaled down by 1000 with the remainder dropped, so 5000999 becomes 5000. The
            // single-sensor path does not do this.
            sample.timestamp = read_u64_le(report, 1) / 1000;
            sample.accelerometer = remap(read_vec3(report, 9));
            sample.gyroscope = remap(read_vec3(report, 21));
            // Unlike the other two vectors, the magnetometer keeps the axes of the report, here
            // and in handle_single.
            sample.magnetometer = read_vec3(report, 33);
            queue_.emplace_back(sample);
            // Runs after the sample is queued, so key and proximity events follow the sample that
            // came in the same report.
            handle_keys(report[45]);
            handle_proximity(report[46]);
            break;
        }
        case kSingleSensorReport:
            handle_single(report);
            break;
        case kKeyReport:
            // The offsets differ from those of the combined report, but both kinds update the same
            // key and proximity state. A key held across the two kinds therefore gives one press.
            handle_keys(report[47]);
            handle_proximity(report[51]);
            break;
        default:
            break;
    }
}

void RokidReports::handle_single(std::span<const std::uint8_t, kRokidReportSize> report) {
    // The layout is the same for the three sensors; byte 1 decides which slot takes the value. A
    // newer sample replaces one still waiting for its partner.
    const Slot slot{read_vec3(report, 21), read_u64_le(report, 9)};
    switch (report[1]) {
        case 1:
            accelerometer_ = slot;
            break;
        case 2:
            gyroscope_ = slot;
            break;
        case 3:
            magnetometer_ = slot;
            break;
        default:
            break;
    }
    // With an accelerometer sample at 100 and a gyroscope sample at 110, nothing is queued until
    // one sensor delivers a sample that matches the other's timestamp.
    if (!accelerometer_ || !gyroscope_ || accelerometer_->timestamp != gyroscope_->timestamp) {
        return;
    }
    // The single-sensor timestamp goes on as the glasses report it.
    const std::uint64_t timestamp = accelerometer_->timestamp;
    const Vec3 accel = remap(accelerometer_->value);
    const Vec3 gyro = remap(gyroscope_->value);
    // The magnetometer sample joins only if it arrived before the pair was complete; otherwise the
    // event goes out without it.
    if (magnetometer_ && magnetometer_->timestamp == timestamp) {
        queue_.emplace_back(ImuSampleWithMag{timestamp, accel, gyro, magnetometer_->value});
    } else {
        queue_.emplace_back(ImuSample{timestamp, accel, gyro});
    }
    // Without these resets, the next single-sensor report could queue the same pair a second time.
    accelerometer_.reset();
    gyroscope_.reset();
    magnetometer_.reset();
}

// Compares the new mask with the previous one. With keys_ = 1 and mask = 3, only bit 1 is new, so
// KeyPress{1} is queued; a released key queues nothing.
void RokidReports::handle_keys(std::uint8_t mask) {
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
        const auto flag = static_cast<std::uint8_t>(1U << bit);
        if ((mask & flag) != 0 && (keys_ & flag) == 0) {
            queue_.emplace_back(KeyPress{bit});
        }
    }
    // Stored after the loop, since each bit must be compared with the previous mask. Clearing a
    // released bit lets its next press count again.
    keys_ = mask;
}

// Non-zero means far. The state starts as near, so a first report with zero here queues no event.
void RokidReports::handle_proximity(std::uint8_t byte) {
    const bool value = byte != 0;
    if (value == proximity_) {
        return;
    }
    proximity_ = value;
    if (value) {
        queue_.emplace_back(ProximityFar{});
    } else {
        queue_.emplace_back(ProximityNear{});
    }
}

std::optional<GlassesEvent> RokidReports::pop() {
    if (queue_.empty()) {
        return std::nullopt;
    }
    // Moved out before pop_front, which destroys the queue's element.
    GlassesEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

GlassesResult<GlassesPtr> open_rokid(GlassesEnv& env) {
    auto list = env.hid.enumerate();
    if (!list) {
        return tl::make_unexpected(std::move(list.error()));
    }
    // The iterator points into `list`, which stays in scope for both later uses: the path and the
    // product name.
    const auto found = std::find_if(list->begin(), list->end(), [](const HidDeviceInfo& info) {
        return info.vendor_id == kRokidVendorId;
    });
    if (found == list->end()) {
        return tl::make_unexpected(NotFound{});
    }
    auto device = env.hid.open_path(found->path);
    if (!device) {
        return tl::make_unexpected(std::move(device.error()));
    }
    if (auto nonblocking = (*device)->set_nonblocking(true); !nonblocking) {
        return tl::make_unexpected(std::move(nonblocking.error()));
    }
    // A device without a product name falls back to \"Unknown\" and so counts as the Air. The
    // match is case-sensitive and affects only the reported model name.
    const bool is_max = found->product.value_or("Unknown").find("Max") != std::string::npos;
    return std::make_unique<Rokid>(std::move(*device), is_max);
}

}  // namespace glasses_drivers
