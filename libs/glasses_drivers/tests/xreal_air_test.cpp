/*
 * Drives the XREAL Air driver against scripted HID devices, first through its packet builders and
 * parsers and then through the object that new_glasses returns. FakeXrealAir plays the firmware: a
 * write to either interface runs a callback that queues the matching answer, which the driver
 * picks up with its next reads. Sensor and controller keep separate read queues and call logs, and
 * the tests judge the driver by these, by its printed lines and by its results. Answers have to be
 * changed before the write they belong to, and CapturedLines has to exist before the calls whose
 * output is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common_skf/captured_lines.hpp"
#include "crc32.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "imu_device.hpp"
#include "le_bytes.hpp"
#include "mcu_packet.hpp"
#include "platform/fake/fake_clock.hpp"
#include "xreal_air.hpp"

namespace glasses_drivers {
namespace {

using fake::Bytes;
using fake::FakeDeviceState;

// The paths double as keys: the fake logs an open as "path:" plus the path and a close as the bare
// path, which lets the tests check the order in which the two interfaces are opened and closed.
constexpr const char* kControllerPath = "/dev/hidraw-air-4";
constexpr const char* kSensorPath = "/dev/hidraw-air-3";

// Answers carry no leading report number, so the command id sits at byte 7 here but at byte 8 in
// what the driver writes. The length field counts the payload plus 3, for example 7 for the
// four-byte config length. A payload may hold at most 56 bytes, because the copy starts at byte 8
// of a 64-byte report and does not check for room.
Bytes sensor_answer(std::uint8_t command, const Bytes& payload) {
    Bytes report(64, 0);
    report[0] = 0xAA;
    write_u16_le(report, 5, static_cast<std::uint16_t>(payload.size() + 3));
    report[7] = command;
    std::copy(payload.begin(), payload.end(), report.begin() + 8);
    return report;
}

// Commands and answers share one layout, so the driver's own builder also makes the glasses'
// replies. The fixed bytes in EncodeCommandsWithTheirCrc keep an error in that builder from
// cancelling itself out here.
Bytes controller_packet(std::uint16_t command, const Bytes& data) {
    const auto packet = build_xreal_mcu_packet(command, data);
    return {packet.begin(), packet.end()};
}

// The defaults give a ratio of 1/1 and zero readings, so a sample parsed from RawReport{} shows
// just the biases. The divisors start at 1 because the parser divides by them.
struct RawReport {
    std::uint64_t time_ns = 0;
    std::uint16_t gyro_mul = 1;
    std::uint32_t gyro_div = 1;
    // Only the low 24 bits of a reading reach the wire, so values must stay within -8388608 to
    // 8388607 to come back unchanged.
    std::array<std::int32_t, 3> gyro{};
    std::uint16_t accel_mul = 1;
    std::uint32_t accel_div = 1;
    std::array<std::int32_t, 3> accel{};
};

// Stores the low three bytes of the two's complement value, least significant first, and drops the
// top byte. -1 becomes FF FF FF and -8388608 becomes 00 00 80, so the parser has to extend the
// sign from bit 23.
void write_i24(Bytes& b, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    b[at] = static_cast<std::uint8_t>(u);
    b[at + 1] = static_cast<std::uint8_t>(u >> 8);
    b[at + 2] = static_cast<std::uint8_t>(u >> 16);
}

// The fields follow each other without gaps from byte 4: time 4-11, gyro ratio 12-17, gyro axes
// 18-26, accel ratio 27-32, accel axes 33-41. Parsing therefore needs 42 bytes; the rest of the 64
// stays zero.
Bytes sensor_report(const RawReport& r) {
    Bytes b(64, 0);
    b[0] = 0x01;
    b[1] = 0x02;
    write_u64_le(b, 4, r.time_ns);
    write_u16_le(b, 12, r.gyro_mul);
    write_u32_le(b, 14, r.gyro_div);
    for (std::size_t i = 0; i < 3; ++i) {
        write_i24(b, 18 + 3 * i, r.gyro[i]);
        write_i24(b, 33 + 3 * i, r.accel[i]);
    }
    write_u16_le(b, 27, r.accel_mul);
    write_u32_le(b, 29, r.accel_div);
    return b;
}

// The glasses' side of both interfaces: answers every command the way the
// real firmware does, unless a test changes the answers.
struct FakeXrealAir : fake::DriverEnv {
    std::shared_ptr<FakeDeviceState> controller;
    std::shared_ptr<FakeDeviceState> sensor;

    // These 75 bytes of JSON go out in two pieces at the default piece size and in four when a
    // test sets 20. The three values of each bias differ, so a swapped axis shows up in the
    // samples.
    std::string config =
        R"({"IMU":{"device_1":{"accel_bias":[0.5,-0.25,1],"gyro_bias":[0.1,0.2,0.3]}}})";
    // Upper limit for one config piece; 56 is what a 64-byte report holds after its 8 header
    // bytes.
    std::size_t piece_size = 56;
    // Offset of the next config byte to send. Nothing resets it, so a fake hands out its
    // configuration once, and a request after the end gets an empty payload.
    std::size_t served = 0;
    // Sensor answers by command id; absent ids get the default behaviour.
    std::map<std::uint8_t, std::deque<fake::ReadStep>> sensor_overrides;
    // Controller answer payloads by command id, and packets sent ahead of them.
    std::map<std::uint16_t, Bytes> controller_answers{
        {kXrealMcuSerialNumber, {0x00, 'A', 'B', '1'}},
        {kXrealMcuGetDisplayMode, {0x00, 0x01}},
        {kXrealMcuSetDisplayMode, {0x00}}};
    std::deque<Bytes> controller_interjections;

    // The callbacks set here hold a pointer to this object, so it must stay in place for as long
    // as either device can be written to.
    explicit FakeXrealAir(std::uint16_t product_id = 0x0424, int sensor_if = 3,
                          int controller_if = 4) {
        api.attach_clock(&clock);
        controller =
            api.add_device(fake::hid_info(0x3318, product_id, kControllerPath, controller_if));
        sensor = api.add_device(fake::hid_info(0x3318, product_id, kSensorPath, sensor_if));
        sensor->on_write = [this](std::span<const std::uint8_t> w, FakeDeviceState& s) {
            const std::uint8_t command = w[8];
            // Each override serves one write and is then removed; once the list is empty the
            // default answer returns. A single entry for 0x19 therefore hits the stream-off
            // command at the start of opening, while the later stream-on command succeeds.
            if (auto it = sensor_overrides.find(command);
                it != sensor_overrides.end() && !it->second.empty()) {
                s.reads.push_back(it->second.front());
                it->second.pop_front();
                return;
            }
            if (command == kXrealImuConfigLength) {
                Bytes length(4, 0);
                write_u32_le(length, 0, static_cast<std::uint32_t>(config.size()));
                s.push_report(sensor_answer(command, length));
            } else if (command == kXrealImuConfigPiece) {
                // The last piece is cut to what is left: 75 bytes in pieces of 20 give sizes of
                // 20, 20, 20 and 15.
                const std::size_t n = std::min(piece_size, config.size() - served);
                s.push_report(sensor_answer(
                    command, Bytes(config.begin() + static_cast<std::ptrdiff_t>(served),
                                   config.begin() + static_cast<std::ptrdiff_t>(served + n))));
                served += n;
            } else {
                s.push_report(sensor_answer(command, {}));
            }
        };
        controller->on_write = [this](std::span<const std::uint8_t> w, FakeDeviceState& s) {
            // These go in ahead of the answer, so the driver has to read past them while it waits
            // for its reply.
            for (Bytes& extra : controller_interjections) {
                s.push_report(std::move(extra));
            }
            // Without this, the next command would queue the moved-from packets again.
            controller_interjections.clear();
            const std::uint16_t command = read_u16_le(w, 15);
            // Remembering the code lets a later query return it, so a test can set a mode and read
            // it back. The code is the first data byte, at offset 22.
            if (command == kXrealMcuSetDisplayMode) {
                const std::uint8_t code = w[22];
                controller_answers[kXrealMcuGetDisplayMode] = {0x00, code};
            }
            // The lookup inserts an empty payload for a command without an entry, so such a
            // command is still answered, just without data.
            s.push_report(controller_packet(command, controller_answers[command]));
        };
    }

    // Returns null after recording a test failure, so callers check the pointer before they use
    // it. The streamed error text is evaluated only when the expectation fails, which is when
    // there is an error to print.
    GlassesPtr open() {
        auto glasses = new_glasses(ArDeviceType::Xreal, env);
        EXPECT_TRUE(glasses) << glasses.error().debug();
        return glasses ? std::move(*glasses) : nullptr;
    }
};

// On an error or another kind of event this records the failure and returns a default sample, so
// the test goes on and its later comparisons still run.
ImuSample sample_of(const GlassesResult<GlassesEvent>& event) {
    EXPECT_TRUE(event) << event.error().debug();
    EXPECT_TRUE(event && std::holds_alternative<ImuSample>(*event));
    return event && std::holds_alternative<ImuSample>(*event) ? std::get<ImuSample>(*event)
                                                              : ImuSample{};
}

// Comparing text makes a mismatch print as readable bytes and lets the builders' packets be
// compared with plain vectors.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += fmt::format("{:02x} ", b);
    }
    return out;
}

TEST(XrealAirPackets, EncodeCommandsWithTheirCrc) {
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits. With the algorithm
    // settled, a mismatch further down points to the packet layout or to the range the checksum
    // covers.
    const std::string check = "123456789";
    EXPECT_EQ(
        crc32_ieee(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
        0xCBF43926U);

    struct Case {
        std::uint8_t command;
        Bytes data;
        Bytes head;
    };
    // Bytes 2 to 5 hold the checksum, low byte first, and bytes 6 and 7 the data size plus 3: 4
    // with one data byte, 3 with none. Everything behind the head must be zero up to the 65 bytes
    // of a write, which are the report number and a 64-byte report.
    const Case cases[] = {
        {0x19, {0x00}, {0x00, 0xaa, 0x53, 0xe1, 0x26, 0x35, 0x04, 0x00, 0x19, 0x00}},
        {0x19, {0x01}, {0x00, 0xaa, 0xc5, 0xd1, 0x21, 0x42, 0x04, 0x00, 0x19, 0x01}},
        {0x14, {}, {0x00, 0xaa, 0x36, 0xb3, 0xdd, 0xe7, 0x03, 0x00, 0x14}},
        {0x15, {}, {0x00, 0xaa, 0xa0, 0x83, 0xda, 0x90, 0x03, 0x00, 0x15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto report = build_xreal_imu_command(c.command, c.data);
        Bytes expected = c.head;
        expected.resize(65, 0);
        EXPECT_EQ(hex(report), hex(expected));
    }

    const auto packet = build_xreal_mcu_packet(kXrealMcuGetDisplayMode, {});
    Bytes expected{0xfd, 0x71, 0x2a, 0xca, 0xd1, 0x11, 0x00, 0x37, 0x13,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00};
    expected.resize(64, 0);
    EXPECT_EQ(hex(packet), hex(expected));
    // The checksum starts at the length field in byte 5 and runs for as many bytes as that field
    // says, 17 without data. It leaves out the magic byte and itself.
    EXPECT_EQ(read_u32_le(packet, 1), crc32_ieee(std::span(packet).subspan(5, 17)));
}

TEST(XrealAirPackets, ControllerPacketsOutsideTheFormatAreMalformed) {
    struct Case {
        const char* name;
        Bytes report;
        bool ok;
    };
    // Overwrites the length after the packet is built and leaves the checksum as it was, so the
    // accepted length of 59 also shows that parsing does not depend on a matching checksum.
    auto with_length = [](std::uint16_t length) {
        Bytes r = controller_packet(0x0007, {});
        write_u16_le(r, 5, length);
        return r;
    };
    // The length counts from byte 5: 17 reaches the start of the data at byte 22, and 59 reaches
    // the end of the 64-byte report. 60 would need a 65th byte, and 16 would end inside the fixed
    // fields.
    const Case cases[] = {
        {"wrong magic", Bytes(64, 0x00), false},     {"length 16", with_length(16), false},
        {"length 17", with_length(17), true},        {"length 59", with_length(59), true},
        {"length 60", with_length(60), false},       {"length 0xFFFF", with_length(0xFFFF), false},
        {"only the magic byte", Bytes{0xFD}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto packet = parse_xreal_mcu_packet(c.report);
        EXPECT_EQ(packet.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(packet.error(), GlassesError(Other("Malformed packet received")));
        }
    }
}

TEST(XrealAirPackets, SensorReportsBecomeScaledSamples) {
    const XrealImuBiases none;
    // Time goes from nanoseconds to microseconds, 5,000,000 to 5000. At a ratio of 1/1 a raw gyro
    // value of 180 is 180 degrees per second and becomes pi radians, and a raw accel value of 1 is
    // one g, 9.81.
    RawReport r;
    r.time_ns = 5'000'000;
    r.gyro = {180, 0, 0};
    r.accel = {0xFFFFFF - 0x1000000, 2, 0};  // 0xFFFFFF on the wire is -1
    auto sample = parse_xreal_imu_report(sensor_report(r), none);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->timestamp, 5000U);
    EXPECT_FLOAT_EQ(sample->gyroscope.x, 3.1415927F);
    EXPECT_EQ(sample->gyroscope.y, 0.0F);
    EXPECT_EQ(sample->accelerometer.x, -9.81F);
    EXPECT_EQ(sample->accelerometer.y, 2.0F * 9.81F);

    // Sets the three wire bytes directly, so sign extension is checked without relying on
    // write_i24.
    Bytes wire = sensor_report(RawReport{});
    wire[33] = wire[34] = wire[35] = 0xFF;
    EXPECT_EQ(parse_xreal_imu_report(wire, none)->accelerometer.x, -9.81F);

    // The exact float comparisons below tie the parser to one order of operations, since another
    // could round differently: reading times multiplier, divided by divisor, then the unit factor.
    // For the gyro, 1000 * 3 / 8 gives 375 degrees per second. The accel readings are the two ends
    // of the 24-bit range.
    RawReport scaled;
    scaled.gyro = {1000, -1000, 7};
    scaled.gyro_mul = 3;
    scaled.gyro_div = 8;
    scaled.accel = {-8388608, 8388607, 0};
    scaled.accel_mul = 2;
    scaled.accel_div = 1000;
    sample = parse_xreal_imu_report(sensor_report(scaled), none);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->gyroscope.x, 1000.0F * 3.0F / 8.0F * 0.017453292F);
    EXPECT_EQ(sample->gyroscope.y, -1000.0F * 3.0F / 8.0F * 0.017453292F);
    EXPECT_EQ(sample->accelerometer.x, -8388608.0F * 2.0F / 1000.0F * 9.81F);
    EXPECT_EQ(sample->accelerometer.y, 8388607.0F * 2.0F / 1000.0F * 9.81F);

    // The second and third bias components go to the third and second axis.
    const XrealImuBiases biases{{1.0F, 2.0F, 3.0F}, {0.1F, 0.2F, 0.3F}};
    // With zero readings the sample equals the reordered bias, which shows that biases are added
    // and not subtracted.
    sample = parse_xreal_imu_report(sensor_report(RawReport{}), biases);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->gyroscope, (Vec3{0.1F, 0.3F, 0.2F}));
    EXPECT_EQ(sample->accelerometer, (Vec3{1.0F, 3.0F, 2.0F}));

    // Both leading bytes identify a sensor report; here the second one alone is wrong.
    Bytes other = sensor_report(RawReport{});
    other[1] = 0x03;
    EXPECT_FALSE(parse_xreal_imu_report(other, none));
    const Bytes full = sensor_report(RawReport{});
    EXPECT_FALSE(parse_xreal_imu_report(std::span(full).first(41), none));
    EXPECT_TRUE(parse_xreal_imu_report(std::span(full).first(42), none));
}

TEST(XrealAir, OpeningReadsTheConfigurationStartsTheStreamAndReadsTheSerial) {
    struct Case {
        std::uint16_t product;
        int sensor_if;
        int controller_if;
        const char* name;
    };
    const Case cases[] = {
        {0x0424, 3, 4, "XREAL Air"},
        {0x0428, 3, 4, "XREAL Air 2"},
        {0x0432, 3, 4, "XREAL Air 2 Pro"},
        {0x0426, 2, 8, "XREAL Air 2 Ultra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXrealAir f(c.product, c.sensor_if, c.controller_if);
        // Forces the 75-byte configuration into several answers, so the driver has to join them.
        // The count below rounds up: (75 + 19) / 20 = 4 pieces, which makes seven sensor writes in
        // all.
        f.piece_size = 20;
        common_skf::CapturedLines lines;
        auto glasses = f.open();
        ASSERT_TRUE(glasses);
        EXPECT_EQ(glasses->model_name(), c.name);
        // The controller is opened first. The checks in OpenFailures build on this order when the
        // sensor cannot be had.
        EXPECT_EQ(f.api.open_log, (std::vector<std::string>{std::string("path:") + kControllerPath,
                                                            std::string("path:") + kSensorPath}));

        // 0x19(0), 0x14, the pieces, 0x19(1).
        const std::size_t pieces = (f.config.size() + 19) / 20;
        ASSERT_EQ(f.sensor->writes.size(), 3 + pieces);
        const auto stream_off = build_xreal_imu_command(0x19, Bytes{0x00});
        EXPECT_EQ(f.sensor->writes.front(), Bytes(stream_off.begin(), stream_off.end()));
        EXPECT_EQ(f.sensor->writes[1][8], 0x14);
        for (std::size_t i = 0; i < pieces; ++i) {
            EXPECT_EQ(f.sensor->writes[2 + i][8], 0x15);
        }
        EXPECT_EQ(f.sensor->writes.back()[8], 0x19);
        EXPECT_EQ(f.sensor->writes.back()[9], 0x01);
        // Sensor reads during opening use a timeout of 250, while the controller is given 1000 for
        // its answer.
        for (const auto& call : f.sensor->read_calls) {
            EXPECT_EQ(call, (FakeDeviceState::ReadCall{64, 250}));
        }
        ASSERT_EQ(f.controller->writes.size(), 1U);
        EXPECT_EQ(read_u16_le(f.controller->writes[0], 15), kXrealMcuSerialNumber);
        EXPECT_EQ(f.controller->read_calls.at(0), (FakeDeviceState::ReadCall{64, 1000}));

        EXPECT_EQ(lines.out(), (std::vector<std::string>{
                                   "Accelerometer bias: [0.5, -0.25, 1.0]",
                                   "Gyro bias: [0.1, 0.2, 0.3]",
                                   "Turning on IMU Stream",
                               }));
        // The first answer byte is a status and not part of the text, so 00 'A' 'B' '1' gives
        // "AB1".
        auto serial = glasses->serial_number();
        ASSERT_TRUE(serial);
        EXPECT_EQ(*serial, "AB1");

        // The biases read at open are applied to every sample.
        f.sensor->push_report(sensor_report(RawReport{}));
        // next_event looks at the controller before the sensor, so that side needs a step as well.
        // A time-out there means that no key was pressed and lets the sensor be read.
        f.controller->push_timeout();
        const ImuSample sample = sample_of(glasses->next_event());
        EXPECT_EQ(sample.gyroscope, (Vec3{0.1F, 0.3F, 0.2F}));
        EXPECT_EQ(sample.accelerometer, (Vec3{0.5F, 1.0F, -0.25F}));
    }
}

// Opening must succeed in each case, with the listed messages, zero biases and a stream that is
// still turned on.
TEST(XrealAir, ConfigurationProblemsEndOnlyThatStep) {
    auto length_answer = [](std::uint32_t n) {
        Bytes length(4, 0);
        write_u32_le(length, 0, n);
        return fake::ReadStep::bytes(sensor_answer(0x14, length));
    };
    struct Case {
        const char* name;
        std::string config;
        std::map<std::uint8_t, std::deque<fake::ReadStep>> overrides;
        std::vector<std::string> lines;
    };
    const std::string failed = "Failed to parse config: ";
    // An empty piece has to end the read, because it brings the total no closer to the announced
    // length. C3 opens a two-byte UTF-8 sequence that 28 cannot continue. Key names are matched
    // with their case, so "imu" counts as missing, and bias values of the wrong type fall back to
    // zero.
    const Case cases[] = {
        {"length answer of 3 bytes",
         "{}",
         {{0x14, {fake::ReadStep::bytes(sensor_answer(0x14, {1, 0, 0}))}}},
         {failed + "Invalid config length"}},
        {"length above 1 MiB",
         "{}",
         {{0x14, {length_answer((1U << 20) + 1)}}},
         {failed + "Invalid config length"}},
        {"empty piece",
         "{}",
         {{0x15, {fake::ReadStep::bytes(sensor_answer(0x15, {}))}}},
         {failed + "Invalid config length"}},
        {"not UTF-8", "{\"a\":\"\xC3\x28\"}", {}, {failed + "Invalid glasses config (not utf-8)"}},
        {"not JSON",
         "{\"IMU\":",
         {},
         {failed + "Invalid glasses config format (JSON parse error)"}},
        {"time-out", "{}", {{0x19, {fake::ReadStep::timeout()}}}, {failed + "Packet timeout"}},
        {"read error",
         "{}",
         {{0x14, {fake::ReadStep::failure("gone")}}},
         {failed + "Hidapi error"}},
        {"IMU null",
         R"({"IMU":null})",
         {},
         {"Warning: IMU configuration not found, using default biases"}},
        {"IMU missing",
         R"({"imu":{}})",
         {},
         {"Warning: IMU configuration not found, using default biases"}},
        {"device_1 null",
         R"({"IMU":{"device_1":null}})",
         {},
         {"Warning: IMU device configuration not found, using default biases"}},
        {"biases not numbers",
         R"({"IMU":{"device_1":{"accel_bias":["x",null],"gyro_bias":{}}}})",
         {},
         {"Accelerometer bias: [0.0, 0.0, 0.0]", "Gyro bias: [0.0, 0.0, 0.0]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXrealAir f;
        f.config = c.config;
        // The fake removes steps as it serves them, so it works on its own copy of the table's
        // lists.
        f.sensor_overrides = c.overrides;
        common_skf::CapturedLines lines;
        auto glasses = f.open();
        ASSERT_TRUE(glasses);
        std::vector<std::string> expected = c.lines;
        expected.emplace_back("Turning on IMU Stream");
        EXPECT_EQ(lines.out(), expected);
        EXPECT_EQ(f.sensor->writes.back()[8], 0x19);
        EXPECT_EQ(f.sensor->writes.back()[9], 0x01);

        f.sensor->push_report(sensor_report(RawReport{}));
        f.controller->push_timeout();
        const ImuSample sample = sample_of(glasses->next_event());
        // The raw readings are zero, so a bias left over from a half-read configuration would show
        // here.
        EXPECT_EQ(sample.gyroscope, Vec3{});
        EXPECT_EQ(sample.accelerometer, Vec3{});
    }
}

// 1e300 and -1e39 lie beyond the largest float, about 3.4e38, and turn into infinities that keep
// their sign. 3.4028234663852886e38 is that largest float itself and must stay finite.
TEST(XrealAir, BiasesBeyondF32RangeBecomeInfinite) {
    const auto config = common_skf::parse_json_value(
        R"({"IMU":{"device_1":{"accel_bias":[1e300,-1e39,0.5],"gyro_bias":[3.4028234663852886e38,0,-2]}}})");
    ASSERT_TRUE(config.has_value());
    common_skf::CapturedLines lines;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(
        xreal_imu_biases_from_config(*config),
        (XrealImuBiases{{kInf, -kInf, 0.5F}, {std::numeric_limits<float>::max(), 0.0F, -2.0F}}));
}

// Each write brings exactly as many reports as a command reads before it gives up. The stream-off
// command fails first and ends the configuration step with no further command; the stream-on
// command then fails the same way, which makes 2 * 64 = 128 reads.
TEST(XrealAir, SensorCommandGivesUpAfter64OtherReports) {
    FakeXrealAir f;
    f.sensor->on_write = [](std::span<const std::uint8_t>, FakeDeviceState& s) {
        for (int i = 0; i < 64; ++i) {
            s.push_report(sensor_report(RawReport{}));  // streaming, never answering
        }
    };
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    ASSERT_TRUE(glasses);
    EXPECT_EQ(lines.out(),
              (std::vector<std::string>{
                  "Failed to parse config: Couldn't get acknowledgement to command",
                  "Turning on IMU Stream",
                  "Failed to start IMU stream: Couldn't get acknowledgement to command",
              }));
    EXPECT_EQ(f.sensor->read_calls.size(), 128U);
}

TEST(XrealAir, OpeningGoesOnWhenStreamOrSerialFail) {
    FakeXrealAir f;
    // Two steps for the same command: the first lets the stream be turned off so that the
    // configuration is read, the second breaks the later turn-on. The output is then two bias
    // lines, the turning-on line and the two failures at indexes 3 and 4.
    f.sensor_overrides[0x19] = {fake::ReadStep::bytes(sensor_answer(0x19, {})),
                                fake::ReadStep::failure("pipe")};
    // FF cannot occur in UTF-8, so the text behind the status byte is refused. At this point a bad
    // serial is only printed and does not stop the opening.
    f.controller_answers[kXrealMcuSerialNumber] = {0x00, 0xFF, 0xFE};
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    ASSERT_TRUE(glasses);
    const auto out = lines.out();
    ASSERT_EQ(out.size(), 5U);
    EXPECT_EQ(out[3], "Failed to start IMU stream: Hidapi error");
    EXPECT_EQ(out[4], "Failed to read Serial Serial number was not utf-8");
}

TEST(XrealAir, OpenFailures) {
    {
        // One device has the controller's interface number but another product id, the other a
        // known product on the wrong interface. Both properties have to match, so neither device
        // is opened.
        FakeXrealAir f;
        f.api.remove_device(kControllerPath);
        f.api.remove_device(kSensorPath);
        f.api.add_device(fake::hid_info(0x3318, 0x0435, "/dev/one", 4));  // not an Air
        f.api.add_device(fake::hid_info(0x3318, 0x0424, "/dev/wrong-if", 0));
        auto glasses = new_glasses(ArDeviceType::Xreal, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
        EXPECT_TRUE(f.api.open_log.empty());
    }
    {
        // The failed attempt on the sensor is logged too. The controller, already open by then,
        // has to be closed again, and its empty write log shows that no command goes out before
        // both devices are open.
        FakeXrealAir f;
        f.api.failing_paths.insert(kSensorPath);
        f.api.open_error = "Permission denied";
        // A second sensor interface further down the list is not tried.
        f.api.add_device(fake::hid_info(0x3318, 0x0428, "/dev/hidraw-air2-3", 3));
        auto glasses = new_glasses(ArDeviceType::Xreal, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(HidError{"Permission denied"}));
        EXPECT_EQ(f.api.open_log, (std::vector<std::string>{std::string("path:") + kControllerPath,
                                                            std::string("path:") + kSensorPath}));
        EXPECT_TRUE(f.controller->closed);
        EXPECT_TRUE(f.controller->writes.empty());
    }
    {
        // The sensor is not listed at all here, which gives NotFound instead of a HID error; the
        // controller must be closed in this case too.
        FakeXrealAir f;
        f.api.remove_device(kSensorPath);
        auto glasses = new_glasses(ArDeviceType::Xreal, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
        EXPECT_TRUE(f.controller->closed);
    }
    {
        FakeXrealAir f;
        f.api.init_fails = true;
        auto glasses = new_glasses(ArDeviceType::Xreal, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(Other("Failed to initialize hidapi")));
    }
}

// The sensor is closed first, in reverse of the opening order. The write counts are taken after
// opening, so a parting command, such as one that turns the stream off, would fail the test.
TEST(XrealAir, ReleaseClosesBothDevicesAndSendsNothing) {
    FakeXrealAir f;
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    const std::size_t sensor_writes = f.sensor->writes.size();
    const std::size_t controller_writes = f.controller->writes.size();
    glasses.reset();
    EXPECT_EQ(f.api.close_log, (std::vector<std::string>{kSensorPath, kControllerPath}));
    EXPECT_EQ(f.sensor->writes.size(), sensor_writes);
    EXPECT_EQ(f.controller->writes.size(), controller_writes);
}

TEST(XrealAir, KeyEventsComeBeforeSensorSamples) {
    FakeXrealAir f;
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    ASSERT_TRUE(glasses);

    // Packets that arrive while a command waits are queued: a stray answer
    // is dropped by the call that takes it, which then reads the sensor.
    f.controller_interjections = {controller_packet(kXrealMcuGetDisplayMode, {0x00, 0x03}),
                                  controller_packet(kXrealMcuKeyEvent, {}),
                                  controller_packet(kXrealMcuKeyEvent, {0x03})};
    ASSERT_TRUE(glasses->serial_number());
    RawReport r;
    r.time_ns = 7'000;
    f.sensor->push_report(sensor_report(r));
    EXPECT_EQ(sample_of(glasses->next_event()).timestamp, 7U);
    // Reads for events ask for 128 bytes, where command answers are read with 64.
    EXPECT_EQ(f.sensor->read_calls.back(), (FakeDeviceState::ReadCall{128, 250}));
    r.time_ns = 8'000;
    f.sensor->push_report(sensor_report(r));
    EXPECT_EQ(sample_of(glasses->next_event()).timestamp, 8U);  // key without data dropped
    auto key = glasses->next_event();
    ASSERT_TRUE(key);
    // The key number is the data byte minus one in 8 bits, so 3 gives 2 and the 0 sent further
    // down gives 255.
    EXPECT_EQ(*key, GlassesEvent(KeyPress{2}));

    // With nothing queued, the controller is polled without waiting first.
    f.controller->read_calls.clear();
    f.controller->push_report(controller_packet(kXrealMcuKeyEvent, {0x00}));  // wraps to 255
    key = glasses->next_event();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, GlassesEvent(KeyPress{255}));
    // A single read with timeout 0 is enough; a key found by it is returned at once.
    EXPECT_EQ(f.controller->read_calls, (std::vector<FakeDeviceState::ReadCall>{{64, 0}}));
    EXPECT_TRUE(f.sensor->reads.empty());
}

TEST(XrealAir, NextEventErrors) {
    struct Case {
        const char* name;
        std::deque<fake::ReadStep> controller;
        std::deque<fake::ReadStep> sensor;
        GlassesResult<GlassesEvent> expected;
    };
    // A report is skipped when it is shorter than 42 bytes or starts differently. The call then
    // reads on instead of failing, so a single next_event uses up all three sensor steps of the
    // last case.
    Bytes short_report = sensor_report(RawReport{});
    short_report.resize(20);
    Bytes other_report = sensor_report(RawReport{});
    other_report[0] = 0x02;
    const Bytes good = sensor_report(RawReport{1'000'000});
    // A controller error ends the call before the sensor is read, so those cases script no sensor
    // step. A time-out on the controller just means that no packet came, while a time-out on the
    // sensor is an error.
    const Case cases[] = {
        {"controller read error",
         {fake::ReadStep::failure("gone")},
         {},
         tl::make_unexpected(HidError{"gone"})},
        {"controller report without 0xFD",
         {fake::ReadStep::bytes(Bytes(64, 0x01))},
         {},
         tl::make_unexpected(Other("Malformed packet received"))},
        {"sensor time-out",
         {fake::ReadStep::timeout()},
         {fake::ReadStep::timeout()},
         tl::make_unexpected(PacketTimeout{})},
        {"sensor read error",
         {fake::ReadStep::timeout()},
         {fake::ReadStep::failure("unplugged")},
         tl::make_unexpected(HidError{"unplugged"})},
        {"other and short reports skipped",
         {fake::ReadStep::bytes(controller_packet(0x1234, {1, 2}))},
         {fake::ReadStep::bytes(other_report), fake::ReadStep::bytes(short_report),
          fake::ReadStep::bytes(good)},
         GlassesEvent(ImuSample{1000, {}, {}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXrealAir f;
        f.config = "{}";  // no biases
        common_skf::CapturedLines lines;
        auto glasses = f.open();
        ASSERT_TRUE(glasses);
        // Replacing the queues after opening makes these steps belong to next_event alone, since
        // the opening commands have had their answers by then.
        f.controller->reads = c.controller;
        f.sensor->reads = c.sensor;
        EXPECT_EQ(glasses->next_event(), c.expected);
        EXPECT_TRUE(f.sensor->reads.empty());
    }
}

TEST(XrealAir, DisplayModes) {
    FakeXrealAir f;
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    ASSERT_TRUE(glasses);

    // Both tables are indexed by mode. The codes of modes 3 and 4, 0x0B and 0x09, both read back
    // as 3, so the mode returned can differ from the one that was set.
    const std::uint8_t sent_codes[] = {0x01, 0x03, 0x08, 0x0B, 0x09};
    const DisplayMode read_back[] = {0, 1, 2, 3, 3};
    for (DisplayMode mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(int{mode});
        ASSERT_TRUE(glasses->change_display_mode(mode));
        const Bytes& written = f.controller->writes.back();
        EXPECT_EQ(read_u16_le(written, 15), kXrealMcuSetDisplayMode);
        // 17 for the fixed part plus one data byte for the code.
        EXPECT_EQ(read_u16_le(written, 5), 18);
        EXPECT_EQ(written[22], sent_codes[mode]);
        auto current = glasses->current_display_mode();
        ASSERT_TRUE(current);
        EXPECT_EQ(*current, read_back[mode]);
    }

    struct Code {
        Bytes payload;
        std::optional<DisplayMode> mode;
    };
    // Byte 0 is the status and byte 1 the code. Several codes share a mode, such as 0x01 and 0x05
    // for mode 0. The unmapped code 0x02 and answers too short to hold a code end in the same
    // error.
    const Code codes[] = {
        {{0, 0x01}, 0},
        {{0, 0x05}, 0},
        {{0, 0x03}, 1},
        {{0, 0x08}, 2},
        {{0, 0x04}, 3},
        {{0, 0x0A}, 3},
        {{0, 0x02}, std::nullopt},
        {{0x01}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Code& c : codes) {
        SCOPED_TRACE(hex(c.payload));
        f.controller_answers[kXrealMcuGetDisplayMode] = c.payload;
        auto current = glasses->current_display_mode();
        if (c.mode) {
            ASSERT_TRUE(current);
            EXPECT_EQ(*current, *c.mode);
        } else {
            ASSERT_FALSE(current);
            EXPECT_EQ(current.error(), GlassesError(Other("Unknown display mode")));
        }
    }

    // An answer without a status counts as a failure, just like the status 1.
    for (const Bytes& answer : {Bytes{}, Bytes{0x01}}) {
        f.controller_answers[kXrealMcuSetDisplayMode] = answer;
        auto changed = glasses->change_display_mode(1);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error(), GlassesError(Other("Display mode setting unsuccessful")));
    }
    // Mode 5 has no code and is refused before anything is sent, so the write count must not
    // change.
    const std::size_t writes = f.controller->writes.size();
    auto unknown = glasses->change_display_mode(5);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), GlassesError(Other("Unknown display mode")));
    EXPECT_EQ(f.controller->writes.size(), writes);
}

TEST(XrealAir, ControllerCommandFailures) {
    FakeXrealAir f;
    common_skf::CapturedLines lines;
    auto glasses = f.open();
    ASSERT_TRUE(glasses);

    // An answer with no data, not even a status, still counts as success and gives an empty
    // serial.
    f.controller_answers[kXrealMcuSerialNumber] = {};
    auto serial = glasses->serial_number();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, "");

    struct Case {
        const char* name;
        std::vector<fake::ReadStep> replies;
        GlassesError expected;
    };
    // Counted from byte 5, a length of 60 would take 65 bytes, one more than the report has.
    Bytes long_length = controller_packet(kXrealMcuSerialNumber, {});
    write_u16_le(long_length, 5, 60);
    // A command gives up after reading 64 packets that do not answer it, so this list is just long
    // enough and leaves nothing in the queue.
    std::vector<fake::ReadStep> unrelated(64, fake::ReadStep::bytes(controller_packet(0x0999, {})));
    const Case cases[] = {
        {"time-out", {fake::ReadStep::timeout()}, PacketTimeout{}},
        {"read error", {fake::ReadStep::failure("gone")}, HidError{"gone"}},
        {"not 0xFD", {fake::ReadStep::bytes(Bytes(64, 0xAA))}, Other("Malformed packet received")},
        {"length beyond the report",
         {fake::ReadStep::bytes(long_length)},
         Other("Malformed packet received")},
        {"64 unrelated packets", unrelated, Other("Received too many unrelated packets")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One write queues the complete reply list of the case. The check for an empty queue
        // afterwards shows that the driver read each of these steps before it returned its error.
        f.controller->on_write = [&](std::span<const std::uint8_t>, FakeDeviceState& s) {
            s.reads.insert(s.reads.end(), c.replies.begin(), c.replies.end());
        };
        f.controller->reads.clear();
        serial = glasses->serial_number();
        ASSERT_FALSE(serial);
        EXPECT_EQ(serial.error(), c.expected);
        EXPECT_TRUE(f.controller->reads.empty());
    }

    // Writes are counted from zero, so the current count is the index of the next write, which is
    // the one that fails.
    f.controller->fail_write_at = f.controller->writes.size();
    f.controller->write_error = "broken pipe";
    serial = glasses->serial_number();
    ASSERT_FALSE(serial);
    EXPECT_EQ(serial.error(), GlassesError(HidError{"broken pipe"}));
}

}  // namespace
}  // namespace glasses_drivers
