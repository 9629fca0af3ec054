/*
 * Exchanges checksummed commands with a glasses motion sensor over HID and turns its binary sensor
 * reports into scaled, bias-corrected samples. Reading the configuration switches the stream off,
 * asks for a length, gathers the text in pieces, parses it as JSON and stores the biases found
 * there. Samples are corrected with those stored biases, so samples read before a successful
 * read_config get zero bias. The functions that build and parse bytes hold no state; only the
 * device object does.
 */
#include "imu_device.hpp"

#include <algorithm>
#include <string_view>

#include "common_skf/debug_form.hpp"
#include "common_skf/line_printer.hpp"
#include "common_skf/utf8.hpp"
#include "crc32.hpp"
#include "f32_from_f64.hpp"
#include "hid_exchange.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

constexpr std::uint8_t kAnswerMagic = 0xAA;
constexpr std::size_t kLengthAt = 5;
// Byte 0 is the magic, bytes 1 to 4 the CRC, 5 and 6 the length and 7 the command id, so data
// begins at 8.
constexpr std::size_t kPayloadAt = 8;
// The length counts itself, the command id and the data.
constexpr std::uint16_t kHeadLength = 3;
// Counted from byte 5, a length of 59 ends exactly at the 64th byte of an answer and leaves 59 - 3
// = 56 bytes for data.
constexpr std::uint16_t kMaxAnswerLength = 59;
constexpr int kAnswerTimeoutMs = 250;
constexpr int kReportTimeoutMs = 250;
// The last field of a sensor report ends here.
constexpr std::size_t kReportFieldsEnd = 42;

constexpr float kDegreesToRadians = 0.017453292F;
constexpr float kStandardGravity = 9.81F;

// Gives zero for a missing array, a missing element or one that is not a number, so one bad entry
// leaves the other components intact.
float bias_element(const common_skf::JsonValue* array, std::size_t index) {
    if (array == nullptr) {
        return 0.0F;
    }
    const common_skf::JsonValue* element = array->at(index);
    if (element == nullptr) {
        return 0.0F;
    }
    return f32_from_f64(element->as_number().value_or(0.0));
}

std::array<float, 3> bias_array(const common_skf::JsonValue& device, std::string_view key) {
    const common_skf::JsonValue* array = device.find(key);
    return {bias_element(array, 0), bias_element(array, 1), bias_element(array, 2)};
}

// A JSON null counts as absent, so it takes the same warning path as a key that is not there.
bool missing(const common_skf::JsonValue* value) {
    return value == nullptr || value->is_null();
}

}  // namespace

std::array<std::uint8_t, kXrealImuCommandSize> build_xreal_imu_command(
    std::uint8_t command, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, kXrealImuCommandSize> report{};
    // report[0] stays 0x00: the report id; the packet proper follows.
    const std::span<std::uint8_t> packet = std::span(report).subspan(1);
    // At most one byte is sent, so the length is 3 or 4. With one data byte it is 4, and the CRC
    // covers packet bytes 5 to 8.
    const std::size_t n = std::min<std::size_t>(data.size(), 1);
    const auto length = static_cast<std::uint16_t>(kHeadLength + n);
    packet[0] = kAnswerMagic;
    write_u16_le(packet, kLengthAt, length);
    packet[7] = command;
    std::copy_n(data.begin(), n, packet.begin() + kPayloadAt);
    // Comes last because the CRC covers the length, command and data written above; the magic and
    // the CRC field itself are left out.
    write_u32_le(packet, 1, crc32_ieee(packet.subspan(kLengthAt, length)));
    return report;
}

std::optional<std::vector<std::uint8_t>> xreal_imu_answer_payload(
    std::span<const std::uint8_t> report) {
    // The size is tested first, so an empty report never reaches the byte access and the fixed
    // offsets below are in range.
    if (report.size() < kXrealImuAnswerSize || report[0] != kAnswerMagic) {
        return std::nullopt;
    }
    const std::uint16_t length = read_u16_le(report, kLengthAt);
    if (length < kHeadLength || length > kMaxAnswerLength) {
        return std::nullopt;
    }
    // The range check keeps this subtraction from going below zero and the slice inside 64 bytes:
    // length 3 gives an empty payload, length 7 gives four bytes.
    const auto payload = report.subspan(kPayloadAt, length - kHeadLength);
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

std::optional<ImuSample> parse_xreal_imu_report(std::span<const std::uint8_t> report,
                                                const XrealImuBiases& biases) {
    if (report.size() < kReportFieldsEnd || report[0] != 0x01 || report[1] != 0x02) {
        return std::nullopt;
    }
    const auto f = [](auto integer) { return static_cast<float>(integer); };
    // Each sensor has its own multiplier and divisor in the report. They become floats before use,
    // so the scaling below is not integer division.
    const float gyro_mul = f(read_u16_le(report, 12));
    const float gyro_div = f(read_u32_le(report, 14));
    const float accel_mul = f(read_u16_le(report, 27));
    const float accel_div = f(read_u32_le(report, 29));
    const auto gyro = [&](std::size_t at) {
        // A raw value of 900 with multiplier 2 and divisor 10 scales to 180 degrees, which is
        // stored as about 3.1416 in radians.
        return f(read_i24_le(report, at)) * gyro_mul / gyro_div * kDegreesToRadians;
    };
    const auto accel = [&](std::size_t at) {
        return f(read_i24_le(report, at)) * accel_mul / accel_div * kStandardGravity;
    };
    const auto& gb = biases.gyroscope;
    const auto& ab = biases.accelerometer;
    // The second and third bias components belong to the third and second
    // axis: the configuration lists them in the glasses' own axis order.
    ImuSample sample;
    // Integer division drops the remainder, so 1999 becomes 1.
    sample.timestamp = read_u64_le(report, 4) / 1000;
    // Biases are added after scaling, so they have to be in the same units as the finished sample.
    sample.gyroscope = {gyro(18) + gb[0], gyro(21) + gb[2], gyro(24) + gb[1]};
    sample.accelerometer = {accel(33) + ab[0], accel(36) + ab[2], accel(39) + ab[1]};
    return sample;
}

GlassesResult<common_skf::JsonValue> parse_xreal_imu_config(std::span<const std::uint8_t> text) {
    const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
    // The encoding is checked before the parser runs, so bad bytes are reported as such and not as
    // a JSON error.
    if (!common_skf::is_valid_utf8(chars)) {
        return tl::make_unexpected(Other("Invalid glasses config (not utf-8)"));
    }
    auto value = common_skf::parse_json_value(chars);
    if (!value) {
        return tl::make_unexpected(Other("Invalid glasses config format (JSON parse error)"));
    }
    return std::move(*value);
}

// Has no failure result: a missing level prints a warning and gives zero biases, while a missing
// array inside the device falls back to zeros without a warning.
XrealImuBiases xreal_imu_biases_from_config(const common_skf::JsonValue& config) {
    XrealImuBiases biases;
    const common_skf::JsonValue* imu = config.find("IMU");
    if (missing(imu)) {
        common_skf::print_line("Warning: IMU configuration not found, using default biases");
        return biases;
    }
    const common_skf::JsonValue* device = imu->find("device_1");
    if (missing(device)) {
        common_skf::print_line("Warning: IMU device configuration not found, using default biases");
        return biases;
    }
    biases.accelerometer = bias_array(*device, "accel_bias");
    biases.gyroscope = bias_array(*device, "gyro_bias");
    common_skf::println("Accelerometer bias: {}", common_skf::debug_form(biases.accelerometer));
    common_skf::println("Gyro bias: {}", common_skf::debug_form(biases.gyroscope));
    return biases;
}

GlassesResult<std::vector<std::uint8_t>> XrealImuDevice::command(
    std::uint8_t command, std::span<const std::uint8_t> data) {
    using Answer = std::optional<GlassesResult<std::vector<std::uint8_t>>>;
    // Sensor reports that stream meanwhile are skipped.
    return exchange_hid_command<kXrealImuAnswerSize>(
        *device_, build_xreal_imu_command(command, data), kAnswerTimeoutMs, kNoAcknowledgement,
        [](const auto& report) -> Answer {
            // The first report that parses as an answer ends the exchange; nullopt lets it go on
            // reading.
            if (auto payload = xreal_imu_answer_payload(report)) {
                return std::move(*payload);
            }
            return std::nullopt;
        });
}

GlassesResult<void> XrealImuDevice::read_config() {
    constexpr std::array<std::uint8_t, 1> kStreamOff{0x00};
    // The stream goes off first because sensor reports would use up the limited number of reads
    // each exchange has. This method does not turn it on again.
    if (auto r = command(kXrealImuStreamSwitch, kStreamOff); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    auto length_answer = command(kXrealImuConfigLength);
    if (!length_answer) {
        return tl::make_unexpected(std::move(length_answer.error()));
    }
    // read_u32_le does no bounds check, so the payload must be known to hold four bytes before it
    // is decoded.
    if (length_answer->size() != 4) {
        return tl::make_unexpected(Other("Invalid config length"));
    }
    const std::uint32_t length = read_u32_le(*length_answer, 0);
    // Tested before the reserve, so a corrupt length cannot ask for gigabytes of memory.
    if (length > kXrealMaxConfigLength) {
        return tl::make_unexpected(Other("Invalid config length"));
    }
    std::vector<std::uint8_t> text;
    text.reserve(length);
    // Pieces are appended whole in the order they arrive: a length of 100 is met by one of 56
    // bytes and one of 44. A length of 0 skips the loop and hands empty text to the parser.
    while (text.size() < length) {
        auto piece = command(kXrealImuConfigPiece);
        if (!piece) {
            return tl::make_unexpected(std::move(piece.error()));
        }
        // An empty piece makes no progress; asking again would never end.
        if (piece->empty()) {
            return tl::make_unexpected(Other("Invalid config length"));
        }
        text.insert(text.end(), piece->begin(), piece->end());
    }
    auto config = parse_xreal_imu_config(text);
    if (!config) {
        return tl::make_unexpected(std::move(config.error()));
    }
    // The biases are read before the next line moves the document away. A failure further up
    // returns with both members unchanged.
    biases_ = xreal_imu_biases_from_config(*config);
    config_ = std::move(*config);
    return {};
}

GlassesResult<ImuSample> XrealImuDevice::next_sample() {
    // The timeout applies to each read, so a run of other reports can keep this call going for
    // longer than 250 ms.
    while (true) {
        std::array<std::uint8_t, kXrealImuReportSize> buffer{};
        auto n = device_->read_timeout(buffer, kReportTimeoutMs);
        if (!n) {
            return tl::make_unexpected(std::move(n.error()));
        }
        if (*n == 0) {
            return tl::make_unexpected(PacketTimeout{});
        }
        // Only the bytes received are passed on, so a truncated report fails the size check and is
        // skipped instead of having its tail read as zeros. The minimum keeps first() within the
        // buffer.
        const std::size_t got = std::min(*n, buffer.size());
        if (auto sample = parse_xreal_imu_report(std::span(buffer).first(got), biases_)) {
            return *sample;
        }
    }
}

}  // namespace glasses_drivers
