/*
 * Drives a pair of glasses through two HID devices, one for framed text commands and one for
 * sensor reports. open_nreal_light opens both, gathers the configuration and its biases from the
 * sensor device, then builds the object and sends the start commands. A command exchange queues
 * packets that are not its answer, and next_event takes from that queue before it polls for new
 * ones, so packets keep their order of arrival. Heartbeats go out from next_event alone, so a
 * caller has to keep calling it for them to continue.
 */
#include "nreal_light.hpp"

#include <array>
#include <utility>

#include "common_skf/utf8.hpp"
#include "glasses_drivers/openers.hpp"
#include "hid_exchange.hpp"
#include "le_bytes.hpp"

namespace glasses_drivers {
namespace {

using namespace std::chrono_literals;

constexpr int kReadTimeoutMs = 250;
constexpr auto kHeartbeatInterval = 250ms;
constexpr float kGravity = 9.81F;
constexpr float kDegreesToRadians = 0.017453292F;

using ImuReport = std::array<std::uint8_t, kNrealImuReportSize>;

GlassesError hid_failure(HidError error) {
    return GlassesError(std::move(error));
}

// Passes on only a failure; the value of a successful write is dropped.
GlassesResult<void> write_report(HidDevice& device, std::span<const std::uint8_t> report) {
    if (auto written = device.write(report); !written) {
        return tl::make_unexpected(hid_failure(std::move(written.error())));
    }
    return {};
}

GlassesResult<void> write_mcu_packet(HidDevice& mcu, char c0, char c1, std::string_view data) {
    auto packet = build_mcu_packet(c0, c1, data);
    if (!packet) {
        return tl::make_unexpected(std::move(packet.error()));
    }
    return write_report(mcu, *packet);
}

float f32(std::uint32_t value) {
    return static_cast<float>(value);
}

float f32(std::int32_t value) {
    return static_cast<float>(value);
}

}  // namespace

ImuSample nreal_imu_sample(std::span<const std::uint8_t> report, const NrealBiases& biases) {
    const float gyro_mul = f32(read_u32_le(report, 52));
    const float gyro_div = f32(read_u32_le(report, 56));
    const float accel_mul = f32(read_u32_le(report, 80));
    const float accel_div = f32(read_u32_le(report, 84));
    // Readings are signed but come through the unsigned reader: bytes FF FF FF FF mean -1, not
    // 4294967295. Multipliers and divisors stay unsigned.
    const auto raw = [&](std::size_t at) {
        return f32(static_cast<std::int32_t>(read_u32_le(report, at)));
    };
    const Vec3& ab = biases.accelerometer;
    const Vec3& gb = biases.gyroscope;
    // The sensor's y and z axes point the other way to ours. A zero divisor
    // from the device yields infinities, never a fault.
    return ImuSample{
        read_u64_le(report, 44) / 1000,
        Vec3{accel_mul * raw(88) / accel_div * kGravity - ab.x,
             -accel_mul * raw(92) / accel_div * kGravity + ab.y,
             -accel_mul * raw(96) / accel_div * kGravity + ab.z},
        Vec3{gyro_mul * raw(60) / gyro_div * kDegreesToRadians - gb.x,
             -gyro_mul * raw(64) / gyro_div * kDegreesToRadians + gb.y,
             -gyro_mul * raw(68) / gyro_div * kDegreesToRadians + gb.z},
    };
}

GlassesResult<ImuReport> nreal_imu_command(HidDevice& imu, std::uint8_t command,
                                           std::uint8_t data) {
    const std::array<std::uint8_t, 7> report{0x02, command, data, 0, 0, 0, 0};
    // Sensor reports that stream meanwhile are skipped.
    return exchange_hid_command<kNrealImuReportSize>(
        imu, report, kReadTimeoutMs, kNoAcknowledgement,
        [](const ImuReport& ack) -> std::optional<GlassesResult<ImuReport>> {
            // An acknowledgement is recognised by its first byte alone and not matched to the
            // command, so commands go out one at a time, each waiting for its reply.
            if (ack[0] == 0x02) {
                return ack;
            }
            return std::nullopt;
        });
}

// The heartbeat interval counts from construction, so the first one falls due more than 250 ms
// later. The clock is held by reference and must outlive the object.
NrealLight::NrealLight(HidDevicePtr mcu, HidDevicePtr imu, common_skf::JsonValue config,
                       NrealBiases biases, platform::Clock& clock)
    : clock_(clock),
      mcu_(std::move(mcu)),
      imu_(std::move(imu)),
      last_heartbeat_(clock.monotonic_now()),
      config_(std::move(config)),
      biases_(biases) {}

// Closes the MCU device before the IMU device. Left to the members' own destruction, the order
// would be the reverse, since mcu_ is declared first.
NrealLight::~NrealLight() {
    mcu_.reset();
    pending_.clear();
    imu_.reset();
}

GlassesResult<std::optional<McuPacket>> NrealLight::read_mcu_packet(int timeout_ms) {
    McuReport report{};
    auto received = mcu_->read_timeout(report, timeout_ms);
    if (!received) {
        return tl::make_unexpected(hid_failure(std::move(received.error())));
    }
    // A timeout is an empty optional and not an error, which lets next_event poll with a zero
    // timeout and go on to the sensor.
    if (*received == 0) {
        return std::optional<McuPacket>{};
    }
    return parse_mcu_packet(report).map([](McuPacket p) { return std::optional(std::move(p)); });
}

GlassesResult<std::string> NrealLight::run_command(char c0, char c1, std::string_view data) {
    auto request = build_mcu_packet(c0, c1, data);
    if (!request) {
        return tl::make_unexpected(std::move(request.error()));
    }
    // A command '3' 'C' is answered by '4' 'C'.
    const char answer_c0 = static_cast<char>(c0 + 1);
    return exchange_hid_command<kMcuPacketSize>(
        *mcu_, *request, kReadTimeoutMs, kTooManyUnrelated,
        [&](const McuReport& report) -> std::optional<GlassesResult<std::string>> {
            auto packet = parse_mcu_packet(report);
            // A packet that cannot be parsed ends the exchange with its error; it is not skipped
            // like an unrelated one.
            if (!packet) {
                return tl::make_unexpected(std::move(packet.error()));
            }
            if (packet->c0 == answer_c0 && packet->c1 == c1) {
                return std::move(packet->data);
            }
            // An unrelated packet may carry an event, so it is kept for next_event.
            pending_.push_back(std::move(*packet));
            return std::nullopt;
        });
}

GlassesResult<void> NrealLight::send_heartbeat_when_due() {
    const auto now = clock_.monotonic_now();
    // At exactly 250 ms nothing is sent yet; at 251 ms a heartbeat is due.
    if (now - last_heartbeat_ <= kHeartbeatInterval) {
        return {};
    }
    // Not waited for: the answer arrives like any unsolicited packet and
    // next_event drops it.
    if (auto sent = write_mcu_packet(*mcu_, '@', 'K', "x"); !sent) {
        return sent;
    }
    // Moved forward only after a successful write, so a failed heartbeat is still due on the next
    // call.
    last_heartbeat_ = now;
    return {};
}

GlassesResult<GlassesEvent> NrealLight::next_event() {
    if (auto beat = send_heartbeat_when_due(); !beat) {
        return tl::make_unexpected(std::move(beat.error()));
    }

    // At most one MCU packet per call, polled without waiting, so MCU
    // traffic never holds up the sensor stream.
    std::optional<McuPacket> packet;
    // Queued packets were received before anything still unread on the device, so they go first.
    if (!pending_.empty()) {
        packet = std::move(pending_.front());
        pending_.pop_front();
    } else {
        auto read = read_mcu_packet(0);
        if (!read) {
            return tl::make_unexpected(std::move(read.error()));
        }
        packet = std::move(*read);
    }
    if (packet) {
        auto event = mcu_packet_event(*packet);
        if (!event) {
            return tl::make_unexpected(std::move(event.error()));
        }
        // A packet that gives no event falls through to the sensor read in the same call.
        if (*event) {
            return std::move(**event);
        }
    }

    // Each read has its own 250 ms, so reports of other kinds, such as late acknowledgements,
    // extend the wait.
    while (true) {
        ImuReport report{};
        auto received = imu_->read_timeout(report, kReadTimeoutMs);
        if (!received) {
            return tl::make_unexpected(hid_failure(std::move(received.error())));
        }
        if (*received == 0) {
            return tl::make_unexpected(PacketTimeout{});
        }
        if (report[0] == 0x01) {
            // The whole zero-filled buffer is passed, so the 128 bytes the decoder requires are
            // there even after a short read.
            return nreal_imu_sample(report, biases_);
        }
    }
}

GlassesResult<std::string> NrealLight::serial_number() {
    auto data = run_command('3', 'C', "x");
    // Testing data first keeps a failed exchange out of this check; its own error is returned
    // below.
    if (data && !common_skf::is_valid_utf8(*data)) {
        return tl::make_unexpected(Other("Serial number was not utf-8"));
    }
    return data;
}

GlassesResult<DisplayMode> NrealLight::current_display_mode() {
    auto data = run_command('3', '3', "x");
    if (!data) {
        return tl::make_unexpected(std::move(data.error()));
    }
    // Modes 3 and 4 do not round-trip: the digit "4" reads back as mode 3,
    // while setting mode 4 sends "4" and mode 3 cannot be set.
    switch (data->empty() ? '\0' : data->front()) {
        // Digits and mode numbers are not in step: '3' is mode 1 while '2' is mode 2. An empty
        // answer is treated as a zero character and ends in the default error.
        case '1':
            return DisplayMode{0};
        case '3':
            return DisplayMode{1};
        case '2':
            return DisplayMode{2};
        case '4':
            return DisplayMode{3};
        default:
            return tl::make_unexpected(Other("Unknown display mode"));
    }
}

GlassesResult<void> NrealLight::change_display_mode(DisplayMode mode) {
    char digit = 0;
    switch (mode) {
        case 0:
            digit = '1';
            break;
        case 1:
            digit = '3';
            break;
        case 2:
            digit = '2';
            break;
        case 4:
            digit = '4';
            break;
        default:
            // Returns before anything is sent, so the glasses keep their current mode.
            return tl::make_unexpected(Other("Display mode not supported"));
    }
    // The explicit size of 1 is needed because digit is a single char with no terminating zero.
    auto data = run_command('1', '3', std::string_view(&digit, 1));
    if (!data) {
        return tl::make_unexpected(std::move(data.error()));
    }
    // The answer must echo the digit: mode 1 sends "3" and succeeds only if the answer begins with
    // "3".
    if (data->empty() || data->front() != digit) {
        return tl::make_unexpected(Other("Display mode setting unsuccessful"));
    }
    return {};
}

GlassesResult<GlassesPtr> open_nreal_light(GlassesEnv& env) {
    auto mcu = env.hid.open_ids(kNrealMcuVendorId, kNrealMcuProductId);
    if (!mcu) {
        return tl::make_unexpected(std::move(mcu.error()));
    }
    auto imu = env.hid.open_ids(kNrealImuVendorId, kNrealImuProductId);
    if (!imu) {
        return tl::make_unexpected(std::move(imu.error()));
    }
    // Refers to the device itself and not to its pointer; the last use comes before ownership
    // moves into NrealLight.
    HidDevice& imu_device = **imu;
    // The configuration is read between command 0x19 with data 0 here and the same command with
    // data 1 further down.
    for (const std::uint8_t command : std::array<std::uint8_t, 2>{0x19, 0x14}) {
        if (auto ack = nreal_imu_command(imu_device, command, 0); !ack) {
            return tl::make_unexpected(std::move(ack.error()));
        }
    }

    NrealConfigText text;
    while (true) {
        auto ack = nreal_imu_command(imu_device, 0x15, 0);
        if (!ack) {
            return tl::make_unexpected(std::move(ack.error()));
        }
        // The collector decides when the text is complete: true asks for another piece, false ends
        // the loop, and an error abandons the opening.
        auto more = text.add(*ack);
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            break;
        }
    }
    auto config = find_nreal_config(text.bytes());
    if (!config) {
        return tl::make_unexpected(std::move(config.error()));
    }
    // The biases are taken while *config still holds the document; it is moved into the object
    // below.
    auto biases = read_nreal_biases(*config);
    if (!biases) {
        return tl::make_unexpected(std::move(biases.error()));
    }
    if (auto ack = nreal_imu_command(imu_device, 0x19, 1); !ack) {
        return tl::make_unexpected(std::move(ack.error()));
    }

    auto glasses = std::make_unique<NrealLight>(std::move(*mcu), std::move(*imu),
                                                std::move(*config), *biases, env.clock);
    constexpr std::array<std::array<char, 2>, 3> kStartCommands = {
        {{'@', '3'}, {'1', 'L'}, {'1', 'N'}}};
    // Unrelated packets met here wait in the new object's queue for the first next_event calls. If
    // a command fails, the object is destroyed on return and lets go of both devices.
    for (const auto& [c0, c1] : kStartCommands) {
        if (auto answer = glasses->run_command(c0, c1, "1"); !answer) {
            return tl::make_unexpected(std::move(answer.error()));
        }
    }
    return glasses;
}

}  // namespace glasses_drivers
