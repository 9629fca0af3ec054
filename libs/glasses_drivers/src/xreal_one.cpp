// XREAL One glasses: present on USB (seen on the HID list, never opened),
// their sensor frames come over TCP from the glasses themselves.
#include "xreal_one.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string>

#include "common_skf/line_printer.hpp"
#include "glasses_drivers/openers.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{2000};
constexpr std::chrono::milliseconds kReadTimeout{2000};
// The most bytes taken from the stream by one read; it need not match the frame size, as
// XrealOneFrames joins the pieces.
constexpr std::size_t kReadBlock = 4096;

constexpr std::array<std::uint8_t, 6> kHeader{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
constexpr std::array<std::uint8_t, 6> kImuMarker{0x00, 0x40, 0x1F, 0x00, 0x00, 0x40};

constexpr std::array<std::string_view, 2> kModelNames{"Xreal OnePro", "Xreal One"};

float magnitude(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool any_of(const Vec3& v, auto predicate) {
    return predicate(v.x) || predicate(v.y) || predicate(v.z);
}

// Position of `pattern` in `bytes`, or bytes.size() when it is absent.
std::size_t find(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern) {
    const auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    return static_cast<std::size_t>(std::distance(bytes.begin(), it));
}

// Reads a byte stream and cuts it into motion samples by way of frames_. Serial number and display
// mode have fixed answers, and a mode change is accepted without effect.
class XrealOne final : public Glasses {
  public:
    XrealOne(std::uint8_t model, ByteStreamPtr stream)
        : stream_(std::move(stream)), model_(model) {}

    GlassesResult<std::string> serial_number() override { return std::string("-"); }
    GlassesResult<GlassesEvent> next_event() override;
    GlassesResult<DisplayMode> current_display_mode() override { return DisplayMode{0}; }
    GlassesResult<void> change_display_mode(DisplayMode /*mode*/) override { return {}; }
    std::string_view model_name() const override { return kModelNames[model_]; }

  private:
    XrealOneFrames frames_;
    ByteStreamPtr stream_;
    // Index into kModelNames, set to 0 or 1 by open_xreal_one.
    std::uint8_t model_;
};

// Frames already buffered are used up before the stream is read again, so a block that holds
// several frames serves several calls. A partial frame stays in frames_ until later reads complete
// it.
GlassesResult<GlassesEvent> XrealOne::next_event() {
    while (true) {
        if (auto sample = frames_.next()) {
            return *sample;
        }
        std::array<std::uint8_t, kReadBlock> block{};
        auto n = stream_->read(block, kReadTimeout);
        if (!n) {
            common_skf::println("Error reading glasses event: {}", n.error().message);
            return tl::make_unexpected(std::move(n.error()));
        }
        // Reading zero bytes means the other side has closed the connection. It has to end the
        // call, or the loop would go on reading from a finished stream.
        if (*n == 0) {
            common_skf::print_line("Connection closed");
            return tl::make_unexpected(IoError{IoErrorKind::UnexpectedEof, "Connection closed"});
        }
        // The limit keeps the span inside the block even if the reported count were larger.
        frames_.append(std::span(block).first(std::min(*n, block.size())));
    }
}

}  // namespace

// Returns the reason why the values are implausible, or nullopt when they pass. NaN has to be
// tested explicitly, because each of the later comparisons is false for it and would let it
// through.
std::optional<Other> xreal_one_sanity_check(const Vec3& gyroscope, const Vec3& accelerometer) {
    const auto is_nan = [](float v) { return std::isnan(v); };
    const auto is_inf = [](float v) { return std::isinf(v); };
    if (any_of(gyroscope, is_nan) || any_of(accelerometer, is_nan)) {
        return Other("NaN values in sensor data");
    }
    if (any_of(gyroscope, is_inf) || any_of(accelerometer, is_inf)) {
        return Other("Infinite values in sensor data");
    }
    if (any_of(gyroscope, [](float v) { return std::abs(v) > 1000.0F; })) {
        return Other("Extreme gyroscope values detected");
    }
    if (any_of(accelerometer, [](float v) { return std::abs(v) > 100.0F; })) {
        return Other("Extreme accelerometer values detected");
    }
    const float gyro_norm = magnitude(gyroscope);
    const float accel_norm = magnitude(accelerometer);
    // A zero gyroscope alone is fine, as glasses at rest do not turn; only both vectors being near
    // zero is refused here.
    if (gyro_norm < 1e-6F && accel_norm < 1e-6F) {
        return Other("Suspicious zero sensor data");
    }
    // The range leaves room for movement around 9.8, the value of gravity in m/s².
    if (accel_norm < 5.0F || accel_norm > 15.0F) {
        return Other("Unreasonable accelerometer magnitude");
    }
    return std::nullopt;
}

void XrealOneFrames::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// The count must not exceed the buffer size; the calls in next() keep to that.
void XrealOneFrames::drop_front(std::size_t count) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

// Looks for the next plausible frame in the buffered bytes. Each pass either returns or removes at
// least the six header bytes, so the loop ends. nullopt means more bytes are needed.
std::optional<ImuSample> XrealOneFrames::next() {
    while (buffer_.size() >= kHeader.size()) {
        const std::size_t header = find(buffer_, kHeader);
        if (header == buffer_.size()) {
            // A header can only still begin in the last five bytes; what lies
            // before them can never become part of a frame.
            drop_front(buffer_.size() - (kHeader.size() - 1));
            return std::nullopt;
        }
        drop_front(header);
        // The header is now at the front and stays there, so the next call resumes with this frame
        // once more bytes have been appended.
        if (buffer_.size() < kXrealOneFrameSize) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> frame = std::span(buffer_).first(kXrealOneFrameSize);
        // The marker may stand anywhere in the frame. Without it this is no motion frame, and the
        // search goes on just behind the header.
        if (find(frame, kImuMarker) == frame.size()) {
            drop_front(kHeader.size());
            continue;
        }
        // Six consecutive little-endian floats fill bytes 34 to 57, the gyroscope first.
        const Vec3 gyro{read_f32_le(frame, 34), read_f32_le(frame, 38), read_f32_le(frame, 42)};
        const Vec3 accel{read_f32_le(frame, 46), read_f32_le(frame, 50), read_f32_le(frame, 54)};
        if (xreal_one_sanity_check(gyro, accel)) {
            // Only the header goes: a real frame may start inside this one.
            drop_front(kHeader.size());
            continue;
        }
        ImuSample sample;
        // Integer division drops the remainder, so 1999 becomes 1.
        sample.timestamp = read_u64_le(frame, 14) / 1000;
        // Swaps y and z and negates all three axes: (0, 9.8, 0) becomes (0, 0, -9.8) apart from
        // the sign of zero. The gyroscope gets the same mapping, which keeps both in one
        // coordinate system.
        sample.accelerometer = {-accel.x, -accel.z, -accel.y};
        sample.gyroscope = {-gyro.x, -gyro.z, -gyro.y};
        // Only now may the bytes go, because `frame` is a view into buffer_ and would no longer
        // show this frame.
        drop_front(kXrealOneFrameSize);
        return sample;
    }
    return std::nullopt;
}

GlassesResult<GlassesPtr> open_xreal_one(GlassesEnv& env) {
    auto list = env.hid.enumerate();
    if (!list) {
        return tl::make_unexpected(std::move(list.error()));
    }
    // Without a matching entry in the HID list no connection is tried, which spares the caller the
    // connect timeout when no such glasses are plugged in.
    const auto found = std::find_if(list->begin(), list->end(), [](const HidDeviceInfo& info) {
        return info.vendor_id == kXrealOneVendorId && info.product_id >= kXrealOneFirstProductId &&
               info.product_id <= kXrealOneLastProductId;
    });
    if (found == list->end()) {
        return tl::make_unexpected(NotFound{});
    }
    // Product ids up to 0x0436 select "Xreal OnePro", higher ones "Xreal One".
    const std::uint8_t model = found->product_id <= 0x0436 ? 0 : 1;
    // An endpoint set in the environment object takes the place of the built-in address and port.
    const TcpEndpoint endpoint =
        env.xreal_one_endpoint.value_or(TcpEndpoint{std::string(kXrealOneAddress), kXrealOnePort});
    auto stream = env.tcp.connect(endpoint, kConnectTimeout);
    if (!stream) {
        return tl::make_unexpected(std::move(stream.error()));
    }
    return std::make_unique<XrealOne>(model, std::move(*stream));
}

}  // namespace glasses_drivers
