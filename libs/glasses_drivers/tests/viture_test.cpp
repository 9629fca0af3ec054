/*
 * Checks the Viture driver from single packets up to whole sessions on fake HID devices. The first
 * tests call the packet, orientation and pitch functions directly on hand-built bytes. The later
 * ones open glasses through the factory, mostly on a VitureRig, whose command interface answers
 * the driver's writes while the test queues sensor reports and collects them with next_event().
 * response() builds packets for both levels. CapturedLines collects what the driver prints, so the
 * wording and order of its messages are part of what is tested.
 */
#include "viture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "common_skf/captured_lines.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"

namespace glasses_drivers {
namespace {

using namespace std::chrono_literals;
using fake::Bytes;
using fake::bytes_of;
using fake::fails;
using Lines = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A response packet as the glasses send it: data from offset 18, the length
// field counting 12 bytes more than the data.
Bytes response(std::uint16_t command_id, const Bytes& data, bool good_crc = true) {
    Bytes packet(18, 0);
    packet[0] = 0xFF;
    packet[1] = 0xFE;
    // With 3 data bytes the field holds 15 and the packet is 21 bytes long: the whole packet is
    // the field plus the 6 bytes up to and including the field itself.
    const auto length = static_cast<std::uint16_t>(12 + data.size());
    packet[4] = static_cast<std::uint8_t>(length);
    packet[5] = static_cast<std::uint8_t>(length >> 8);
    packet[14] = static_cast<std::uint8_t>(command_id);
    packet[15] = static_cast<std::uint8_t>(command_id >> 8);
    packet.insert(packet.end(), data.begin(), data.end());
    // The CRC runs from the length field at offset 4 to the end, so it covers the field's 2 bytes
    // and the bytes it counts: 17 of them for 3 data bytes. Its own place at offsets 2 and 3 lies
    // outside, so it can be filled in last.
    std::uint16_t crc = viture_crc16(std::span(packet).subspan(4, length + 2U));
    if (!good_crc) {
        // Flipping fixed bits can never give the same value back, so the check is sure to fail. A
        // correct 8555 goes out as DF0F, the pair named in the parser test's message.
        crc ^= 0x5A5A;
    }
    packet[2] = static_cast<std::uint8_t>(crc);
    packet[3] = static_cast<std::uint8_t>(crc >> 8);
    return packet;
}

// Sensor floats are big-endian, unlike the little-endian header fields: 1.0F is 0x3F800000 and is
// stored as 3F 80 00 00. The caller must leave 4 bytes from `at` on, as nothing here checks the
// size.
void put_be(Bytes& data, std::size_t at, float value) {
    const auto raw = std::bit_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        data[at + i] = static_cast<std::uint8_t>(raw >> (24 - 8 * i));
    }
}

// Three angles in degrees at offsets 0, 4 and 8, so `size` must be at least 12. A larger size pads
// with zeros, to come close to the length at which a quaternion is expected.
Bytes euler_data(float e0, float e1, float e2, std::size_t size = 12) {
    Bytes data(size, 0);
    put_be(data, 0, e0);
    put_be(data, 4, e1);
    put_be(data, 8, e2);
    return data;
}

// The quaternion fills offsets 20 to 35, so `size` must be at least 36.
Bytes quaternion_data(float w, float x, float y, float z, std::size_t size = 36) {
    Bytes data(size, 0);
    put_be(data, 0, 45.0F);  // angles, not used once a quaternion is present
    put_be(data, 20, w);
    put_be(data, 24, x);
    put_be(data, 28, y);
    put_be(data, 32, z);
    return data;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. Expected values need the sign the driver produces.
void expect_near(const Orientation& actual, const Orientation& expected) {
    EXPECT_NEAR(actual.w, expected.w, 1e-6F);
    EXPECT_NEAR(actual.x, expected.x, 1e-6F);
    EXPECT_NEAR(actual.y, expected.y, 1e-6F);
    EXPECT_NEAR(actual.z, expected.z, 1e-6F);
}

// Cosine and sine of 45°, the half angle of the 90° turns used below.
const float kHalf = std::sqrt(0.5F);

// Viture glasses on the fake HID library: the command interface answers each
// command with an empty response.
struct VitureRig {
    explicit VitureRig(std::uint16_t product_id = 0x1019) {
        sensor = f.api.add_device(fake::hid_info(0x35CA, product_id, "/dev/hidraw-v0", 0));
        command = f.api.add_device(fake::hid_info(0x35CA, product_id, "/dev/hidraw-v1", 1));
        // The written report has one byte in front of the packet, so the command id sits at 15 and
        // 16 here but at 14 and 15 in the answer. Echoing the id gives the driver a matching reply
        // to whichever command it sent.
        command->on_write = [](std::span<const std::uint8_t> written, fake::FakeDeviceState& s) {
            s.push_report(
                response(static_cast<std::uint16_t>(written[15] | (written[16] << 8)), {}));
        };
    }

    // A failed opening is recorded as a test failure and comes back as null, so callers assert on
    // the pointer before using it.
    GlassesPtr open() {
        auto glasses = new_glasses(ArDeviceType::Viture, f.env);
        EXPECT_TRUE(glasses) << glasses.error().debug();
        return glasses ? std::move(*glasses) : nullptr;
    }

    // Comes first because both devices are created in it. Tests declare the glasses after the rig,
    // so the glasses go first and their closing command still finds the fake devices alive.
    fake::DriverEnv f;
    std::shared_ptr<fake::FakeDeviceState> sensor;
    std::shared_ptr<fake::FakeDeviceState> command;
};

TEST(ViturePacket, CommandsCarryTheXmodemCrc) {
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(viture_crc16(bytes_of(std::string_view("123456789"))), 0x31C3);

    // One leading zero byte and a 64-byte packet. The length field 0x0D is 13: the fixed 12 plus
    // one data byte, which lands at index 19, offset 18 of the packet.
    Bytes on(65, 0);
    const Bytes head{0x00, 0xFF, 0xFE, 0x27, 0x25, 0x0D, 0x00, 0,    0,    0,
                     0,    0,    0,    0,    0,    0x15, 0x00, 0x00, 0x00, 0x01};
    std::copy(head.begin(), head.end(), on.begin());
    EXPECT_EQ(bytes_of(build_viture_command(0x15, 1)), on);

    struct Case {
        std::uint16_t command;
        std::uint8_t data;
        std::uint16_t crc;
    };
    for (const Case& c : {Case{0x15, 0, 0x3506}, Case{0x18, 1, 0x045D}}) {
        SCOPED_TRACE(c.command);
        const VitureCommandReport report = build_viture_command(c.command, c.data);
        EXPECT_EQ(report[3] | (report[4] << 8), c.crc);
        EXPECT_EQ(report[15], c.command);
        EXPECT_EQ(report[19], c.data);
    }
}

TEST(ViturePacket, ParsesResponsesAndSaysWhyNot) {
    Bytes long_length = response(0x18, {});
    long_length[4] = 59;  // 59 + 6 runs past a 64-byte buffer
    Bytes short_length = response(0x18, {});
    short_length[4] = 11;
    // 47 data bytes make a 65-byte packet with a length field of 59. Its case uses a 65-byte
    // buffer, so 59 + 6 just fits and the packet is turned down by the later check on the data
    // length instead.
    Bytes too_much_data = response(0x18, Bytes(47, 1));
    struct Case {
        const char* name;
        Bytes bytes;
        // Passed to the parser apart from the number of bytes received. A length field that runs
        // past this limit is refused without a message, which is why those cases expect no error
        // line.
        std::size_t buffer_length;
        std::optional<VitureResponse> parsed;
        Lines err;
    };
    const Case cases[] = {
        {"empty data", response(0x18, {}), 64, VitureResponse{{}, 0x18, true}, {}},
        {"data", response(0x15, {1, 2, 3}), 64, VitureResponse{{1, 2, 3}, 0x15, true}, {}},
        {"bad CRC is still used",
         response(0x18, {9}, false),
         64,
         VitureResponse{{9}, 0x18, false},
         {"parse_response: CRC mismatch. Expected 8555, Got DF0F for CmdID 0018"}},
        {"17 bytes",
         Bytes(17, 0),
         64,
         std::nullopt,
         {"parse_response: response too short (length 17)"}},
        {"length field 11",
         short_length,
         64,
         std::nullopt,
         {"parse_response: payload_len_field 11 too small"}},
        {"length past the buffer", long_length, 64, std::nullopt, {}},
        {"length past a short buffer", response(0x18, {1, 2, 3}), 20, std::nullopt, {}},
        {"more data than a packet holds",
         too_much_data,
         65,
         std::nullopt,
         {"parse_response: data_len 47 inconsistent with total_rsp_len 65 or packet size"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.bytes;
        // Zero padding up to the buffer length stands for the unused rest of a read buffer. The
        // parser is still told the unpadded size, so the padding must not count as received data.
        buffer.resize(std::max<std::size_t>(buffer.size(), c.buffer_length), 0);
        common_skf::CapturedLines lines;
        EXPECT_EQ(parse_viture_response(buffer, c.buffer_length, c.bytes.size()), c.parsed);
        EXPECT_EQ(lines.err(), c.err);
        EXPECT_TRUE(lines.out().empty());
    }

    // Fewer bytes received than the data length claims.
    const Bytes cut = response(0x18, {1, 2, 3, 4});
    common_skf::CapturedLines lines;
    Bytes buffer = cut;
    buffer.resize(64, 0);
    // The packet is 22 bytes long but 21 are reported, leaving room for 3 data bytes where the
    // length field claims 4. The padded buffer does hold the space, so only the received count can
    // reveal the cut.
    EXPECT_EQ(parse_viture_response(buffer, 64, cut.size() - 1), std::nullopt);
    EXPECT_EQ(lines.err(), (Lines{"parse_response: data_len 4 inconsistent with total_rsp_len 21 "
                                  "or packet size"}));
}

TEST(VitureSensor, EulerAnglesAndQuaternions) {
    struct Case {
        const char* name;
        Bytes data;
        std::optional<Orientation> q;
    };
    // The length alone picks the format: angles from 12 bytes, a quaternion from 36. The sample
    // quaternion has four different components to expose a swapped order, and a squared length of
    // 1.125, so it must come through without being normalised.
    const Case cases[] = {
        {"zero angles", euler_data(0, 0, 0), Orientation{1, 0, 0, 0}},
        {"first angle turns about x", euler_data(90, 0, 0), Orientation{kHalf, kHalf, 0, 0}},
        {"second angle turns about y", euler_data(0, 90, 0), Orientation{kHalf, 0, kHalf, 0}},
        {"third angle turns about z", euler_data(0, 0, 90), Orientation{kHalf, 0, 0, kHalf}},
        // Every cross term counts once all three angles turn: Rz(70°)·Rx(30°)·Ry(−50°).
        {"all three angles", euler_data(30, -50, 70),
         Orientation{0.7798458F, 0.4262924F, -0.1998489F, 0.4125236F}},
        {"35 bytes are still angles", euler_data(0, 0, 90, 35), Orientation{kHalf, 0, 0, kHalf}},
        {"36 bytes carry a quaternion", quaternion_data(0.5F, -0.5F, 0.75F, 0.25F),
         Orientation{0.5F, -0.5F, 0.75F, 0.25F}},
        {"11 bytes are nothing", Bytes(11, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto q = viture_sensor_orientation(c.data);
        ASSERT_EQ(q.has_value(), c.q.has_value());
        if (q) {
            expect_near(*q, *c.q);
        }
    }

    common_skf::CapturedLines lines;
    // A NaN angle would spoil every component, so the conversion falls back to the identity and
    // says so on standard output.
    EXPECT_EQ(viture_euler_to_quaternion(kNaN, 0, 0), (Orientation{1, 0, 0, 0}));
    EXPECT_EQ(lines.out(),
              (Lines{"Invalid quaternion magnitude from Euler angles: nan, using identity"}));
}

TEST(VitureSensor, PitchCorrectionPerModel) {
    struct Case {
        std::uint16_t product_id;
        const char* name;
        float theta;
    };
    // The angles are half angles in radians: 0.05235988 is 3° and so a turn of 6°, 0.02617994
    // gives 3° and -0.0741765 gives -8.5°. The id 0x1012 gets the plain name and no correction.
    const Case cases[] = {
        {0x1011, "Viture One", 0.05235988F},
        {0x1013, "Viture One", 0.05235988F},
        {0x1017, "Viture One", 0.05235988F},
        {0x1015, "Viture One Lite", 0.05235988F},
        {0x101B, "Viture One Lite", 0.05235988F},
        {0x1019, "Viture Pro", 0.02617994F},
        {0x101D, "Viture Pro", 0.02617994F},
        {0x1131, "Viture Luma", -0.0741765F},
        {0x1121, "Viture Luma Pro", -0.0741765F},
        {0x1141, "Viture Luma Pro", -0.0741765F},
        {0x1012, "Viture", 0.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product_id);
        const VitureModel model = viture_model(c.product_id);
        EXPECT_EQ(model.name, c.name);
        EXPECT_EQ(model.pitch_half_angle, c.theta);
        // Correcting the identity leaves the correction itself, a turn about y by twice theta, as
        // (cos θ, 0, sin θ, 0).
        expect_near(viture_pitch_corrected({1, 0, 0, 0}, model.pitch_half_angle),
                    {std::cos(c.theta), 0, std::sin(c.theta), 0});
    }
    // Degenerate input never leaves the unit sphere.
    for (const Orientation& bad : {Orientation{0, 0, 0, 0}, Orientation{kNaN, 0, 0, 0},
                                   Orientation{3e38F, 3e38F, 0, 3e38F}}) {
        // The three inputs cover a zero length, a NaN, and components whose squares exceed the
        // float range. None can be normalised, so each has to give the identity.
        EXPECT_EQ(viture_pitch_corrected(bad, 0.05F), (Orientation{1, 0, 0, 0}));
    }
    // Normalising happens even with a zero correction: length 2 comes back as length 1.
    expect_near(viture_pitch_corrected({2, 0, 0, 0}, 0.0F), {1, 0, 0, 0});
}

TEST(Viture, OpensBothInterfacesAndSwitchesTheStreamOn) {
    VitureRig rig;
    common_skf::CapturedLines lines;
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    EXPECT_EQ(glasses->model_name(), "Viture Pro");
    // Order matters: the stream is switched on first, then the frequency command follows. One read
    // is made for each, but only the second answer is reported in the output.
    EXPECT_EQ(rig.command->writes, (std::vector<Bytes>{bytes_of(build_viture_command(0x15, 1)),
                                                       bytes_of(build_viture_command(0x18, 1))}));
    EXPECT_TRUE(rig.sensor->writes.empty());
    EXPECT_EQ(rig.f.clock.sleeps(), (std::vector<std::chrono::microseconds>{100ms}));
    EXPECT_EQ(rig.command->read_calls,
              (std::vector<fake::FakeDeviceState::ReadCall>{{64, 250}, {64, 250}}));
    EXPECT_EQ(lines.out(),
              (Lines{"Setting IMU to: ON", "IMU frequency command response: CMD=0x18, CRC=OK"}));
    EXPECT_EQ(glasses->serial_number(), std::string("-"));
    EXPECT_EQ(glasses->current_display_mode(), DisplayMode{0});
    EXPECT_TRUE(glasses->change_display_mode(2));

    // Releasing the glasses sends the stream-off command before the interfaces close, the command
    // interface first and the sensor after it. "Dropping Viture" at index 2 directly follows the
    // two opening lines.
    glasses.reset();
    EXPECT_EQ(lines.out().back(), "Setting IMU to: OFF");
    EXPECT_EQ(lines.out().at(2), "Dropping Viture");
    EXPECT_EQ(rig.command->writes.back(), bytes_of(build_viture_command(0x15, 0)));
    EXPECT_EQ(rig.f.api.close_log, (Lines{"/dev/hidraw-v1", "/dev/hidraw-v0"}));
}

TEST(Viture, AnswersToTheFrequencyCommandNeverFailTheOpening) {
    struct Case {
        const char* name;
        fake::ReadStep answer;
        Lines out;
        Lines err;
    };
    const Case cases[] = {
        {"read fails",
         fake::ReadStep::failure("busy"),
         {"Failed to read response for IMU frequency command (this may be normal)"},
         {}},
        {"no answer",
         fake::ReadStep::timeout(),
         {"No response received for IMU frequency command (this may be normal)"},
         {}},
        {"bad CRC",
         fake::ReadStep::bytes(response(0x18, {}, false)),
         {"IMU frequency command response: CMD=0x18, CRC=FAIL"},
         {"parse_response: CRC mismatch. Expected 88AA, Got D2F0 for CmdID 0018"}},
        {"garbage",
         fake::ReadStep::bytes(Bytes(5, 1)),
         {},
         {"parse_response: response too short (length 5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VitureRig rig;
        rig.command->on_write = [&](std::span<const std::uint8_t> written,
                                    fake::FakeDeviceState& s) {
            // One read step is queued per write, matching the driver's one read per command. The
            // stream command gets a time-out, which prints nothing, so the lines checked below
            // come from the frequency command's answer alone.
            s.reads.push_back(written[15] == 0x18 ? c.answer : fake::ReadStep::timeout());
        };
        common_skf::CapturedLines lines;
        auto glasses = rig.open();
        ASSERT_TRUE(glasses);
        Lines out = {"Setting IMU to: ON"};
        out.insert(out.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(lines.out(), out);
        EXPECT_EQ(lines.err(), c.err);
    }
}

TEST(Viture, FindsItsInterfacesInTheDeviceList) {
    {
        SCOPED_TRACE("command interface only");
        fake::DriverEnv f;
        auto command = f.api.add_device(fake::hid_info(0x35CA, 0x1011, "/dev/a", 1));
        f.api.add_device(fake::hid_info(0x35CB, 0x1011, "/dev/b", 0));  // another vendor
        // The matching command interface is opened before the missing sensor is noticed, so the
        // failure has to close it again. The other vendor's device must not be opened at all.
        EXPECT_EQ(new_glasses(ArDeviceType::Viture, f.env), fails(NotFound{}));
        EXPECT_EQ(f.api.open_log, (Lines{"path:/dev/a"}));
        EXPECT_TRUE(command->closed);
    }
    {
        SCOPED_TRACE("a later interface replaces an earlier one");
        VitureRig rig(0x1011);
        auto later = rig.f.api.add_device(fake::hid_info(0x35CA, 0x1131, "/dev/later", 0));
        rig.f.api.add_device(fake::hid_info(0x35CA, 0x1131, "/dev/other", 2));
        auto glasses = rig.open();
        ASSERT_TRUE(glasses);
        // The name still belongs to 0x1011 although the sensor now in use is the 0x1131 device.
        EXPECT_EQ(glasses->model_name(), "Viture One");
        EXPECT_TRUE(rig.sensor->closed);
        EXPECT_TRUE(later->open);
        // Queued on the later device alone, so an event proves that the driver reads from the
        // replacement.
        later->push_report(response(0x0100, euler_data(0, 0, 0)));
        EXPECT_TRUE(glasses->next_event());
        EXPECT_EQ(
            std::count(rig.f.api.open_log.begin(), rig.f.api.open_log.end(), "path:/dev/other"), 0);
    }
    {
        SCOPED_TRACE("an interface that cannot be opened");
        VitureRig rig;
        rig.f.api.failing_paths.insert("/dev/hidraw-v1");
        EXPECT_EQ(new_glasses(ArDeviceType::Viture, rig.f.env), fails(HidError{"open failed"}));
        // The sensor was already open when the command interface failed, and must not stay open
        // after the error.
        EXPECT_TRUE(rig.sensor->closed);
    }
    {
        SCOPED_TRACE("HID library unusable");
        VitureRig rig;
        rig.f.api.init_fails = true;
        EXPECT_EQ(new_glasses(ArDeviceType::Viture, rig.f.env),
                  fails(Other("Failed to initialize hidapi")));
    }
}

TEST(Viture, FailedCommandWritesReleaseTheGlasses) {
    for (const std::size_t failing : {0UL, 1UL}) {  // IMU on, then the frequency command
        SCOPED_TRACE(failing);
        VitureRig rig;
        rig.command->fail_write_at = failing;
        common_skf::CapturedLines lines;
        EXPECT_EQ(new_glasses(ArDeviceType::Viture, rig.f.env), fails(HidError{"write failed"}));
        // The half-opened glasses are torn down inside new_glasses, so the drop message comes
        // second to last, before the stream-off line. The off command is sent even when switching
        // on is what failed.
        EXPECT_EQ(lines.out().at(lines.out().size() - 2), "Dropping Viture");
        EXPECT_EQ(rig.command->writes.back(), bytes_of(build_viture_command(0x15, 0)));
        EXPECT_FALSE(rig.command->open);
        EXPECT_FALSE(rig.sensor->open);
    }
}

TEST(Viture, NextEventSkipsWhatItCannotReadAndEndsOnAReadError) {
    VitureRig rig(0x1012);
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    common_skf::CapturedLines lines;
    // One next_event() call works through all four steps. The time-out counts as a length of 0,
    // the 10-byte report and the one with 8 data bytes fail to parse, and the last one is used
    // despite its bad CRC. The 8 data bytes form a valid packet but are too few for three angles,
    // so they add no line to the error output.
    rig.sensor->push_timeout();
    rig.sensor->push_report(Bytes(10, 0xFF));
    rig.sensor->push_report(response(0x0100, Bytes(8, 0)));
    rig.sensor->push_report(response(0x0100, euler_data(90, 0, 0), false));
    auto event = glasses->next_event();
    ASSERT_TRUE(event);
    expect_near(std::get<Orientation>(*event), {kHalf, kHalf, 0, 0});
    EXPECT_EQ(lines.out(), (Lines{"IMU data length invalid: 0", "Failed to parse IMU packet",
                                  "Failed to parse IMU packet"}));
    ASSERT_EQ(lines.err().size(), 2U);
    EXPECT_EQ(lines.err()[0], "parse_response: response too short (length 10)");
    EXPECT_TRUE(lines.err()[1].starts_with("parse_response: CRC mismatch."));

    // A quaternion packet, with the Pro's pitch correction left out (model 5).
    rig.sensor->push_report(response(0x0100, quaternion_data(0, 0, 0, 1, 40)));
    auto quaternion = glasses->next_event();
    ASSERT_TRUE(quaternion);
    expect_near(std::get<Orientation>(*quaternion), {0, 0, 0, 1});

    // An unplugged device fails every read: the stream ends instead of
    // spinning.
    rig.sensor->push_error("No such device");
    EXPECT_EQ(glasses->next_event(), fails(HidError{"No such device"}));
}

TEST(Viture, EventsCarryThePitchCorrection) {
    VitureRig rig(0x1019);
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    rig.sensor->push_report(response(0x0100, euler_data(0, 0, 0)));
    auto event = glasses->next_event();
    ASSERT_TRUE(event);
    const float theta = 0.02617994F;
    // Zero angles give the identity, so the event shows the bare correction. Its sine is about
    // 0.026, far above the comparison's tolerance, so a skipped correction would be noticed.
    expect_near(std::get<Orientation>(*event), {std::cos(theta), 0, std::sin(theta), 0});
}

TEST(Viture, AutoDetectionTriesVitureBeforeTheOthers) {
    VitureRig rig;
    auto glasses = any_glasses(rig.f.env);
    ASSERT_TRUE(glasses);
    // No device type is passed in, so the model name shows which driver took the devices: 0x1019
    // is the Pro.
    EXPECT_EQ((*glasses)->model_name(), "Viture Pro");
}

}  // namespace
}  // namespace glasses_drivers
