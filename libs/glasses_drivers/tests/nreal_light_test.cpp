/*
 * Tests the driver of glasses made of two HID devices, an MCU and an IMU: packet framing,
 * configuration parsing, sensor conversion and the exchange of commands. The first tests feed
 * tables of cases to the driver's free functions. The later ones open glasses on NrealRig, whose
 * write hooks answer a command by pushing reports into the script the driver reads next. Opening
 * uses up the start answers and the configuration chunks; afterwards a test pushes its own reports
 * and asks for events. Errors are compared with their full text, so changing a message breaks
 * tests.
 */
#include "nreal_light.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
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

const GlassesError kMalformed = Other("Malformed packet received");

// Built with the driver's own function, so comparisons against it prove which command was sent,
// not that the framing is right; FramesCommandsWithTheirChecksum checks that against literal
// bytes. On failure the result is empty and the test is marked as failed.
Bytes mcu_packet(char c0, char c1, std::string_view data) {
    auto packet = build_mcu_packet(c0, c1, data);
    EXPECT_TRUE(packet);
    return packet ? bytes_of(*packet) : Bytes{};
}

// A raw MCU report: 0x02, the body, 0x03, zeros to 64 bytes.
Bytes raw_mcu(std::string_view body) {
    // The body brings its own separators and gets no checksum, which lets tests give the parser
    // shapes that build_mcu_packet does not produce. A body may have up to 62 bytes; with a longer
    // one the final resize would cut off the end byte.
    Bytes report{0x02};
    report.insert(report.end(), body.begin(), body.end());
    report.push_back(0x03);
    report.resize(kMcuPacketSize);
    return report;
}

constexpr std::string_view kConfigJson =
    R"({"IMU":{"device_1":{"accel_bias":[0.5,-0.25,0.125],"gyro_bias":[0.01,0.02,0.03]}}})";

// The configuration text as the glasses keep it: a header of 40 bytes, the
// document between blank lines, and a trailer.
std::string config_text(std::string_view json) {
    // The blank line starts at offset 40, the first place where find_nreal_config looks for it.
    return std::string(40, 'h') + "\n\n" + std::string(json) + "\n\nend";
}

// The multipliers and divisors default to 1, so a default report has zero readings, involves no
// division by zero and shows nothing but the biases.
struct ImuRaw {
    std::uint64_t time_ns = 0;
    std::uint32_t gyro_mul = 1, gyro_div = 1;
    std::int32_t g[3] = {};
    std::uint32_t accel_mul = 1, accel_div = 1;
    std::int32_t a[3] = {};
};

Bytes imu_report(const ImuRaw& raw) {
    Bytes report(kNrealImuReportSize, 0);
    // 0x01 in the first byte marks a sensor report; command acknowledgements start with 0x02.
    report[0] = 0x01;
    // Copies the value's bytes as they lie in memory, so the fields come out in host byte order.
    // Bytes that are not written, such as 72 to 79 between the gyroscope values and the
    // accelerometer multiplier, stay zero.
    const auto put = [&](std::size_t at, const void* value, std::size_t size) {
        std::memcpy(report.data() + at, value, size);  // the host is little-endian
    };
    put(44, &raw.time_ns, 8);
    put(52, &raw.gyro_mul, 4);
    put(56, &raw.gyro_div, 4);
    put(60, raw.g, 12);
    put(80, &raw.accel_mul, 4);
    put(84, &raw.accel_div, 4);
    put(88, raw.a, 12);
    return report;
}

// Nreal Light glasses on the fake HID library: the MCU answers every command
// but the heartbeat, the IMU device acknowledges its commands and hands out
// the configuration in chunks.
struct NrealRig {
    NrealRig() {
        mcu = f.api.add_device(fake::hid_info(0x0486, 0x573C, "/dev/hidraw-mcu"));
        imu = f.api.add_device(fake::hid_info(0x05A9, 0x0680, "/dev/hidraw-imu"));
        set_config(config_text(kConfigJson));
        // The hook keeps a pointer to this rig, so a rig must not be copied or moved once it is
        // built.
        mcu->on_write = [this](std::span<const std::uint8_t> written, fake::FakeDeviceState& s) {
            // In a framed packet the two command characters sit at bytes 2 and 4, after the start
            // byte and with a separator on each side.
            const std::string command{static_cast<char>(written[2]), static_cast<char>(written[4])};
            // An answer here would stay in the script and be read later as an unexpected message.
            if (command == "@K") {
                return;
            }
            // These reports come in front of the answer and are used once: the list is cleared
            // after this command.
            for (Bytes& early : before_answer) {
                s.push_report(std::move(early));
            }
            before_answer.clear();
            const auto answer = answers.find(command);
            // An answer repeats the second command character and raises the first by one, so "3C"
            // is answered as "4C". Commands without an entry in answers get the data "1".
            s.push_report(mcu_packet(static_cast<char>(command[0] + 1), command[1],
                                     answer != answers.end() ? answer->second : "1"));
        };
        imu->on_write = [this](std::span<const std::uint8_t> written, fake::FakeDeviceState& s) {
            Bytes ack(kNrealImuReportSize, 0);
            ack[0] = 0x02;
            // Once the chunks are used up, a request for more gets the plain acknowledgement,
            // whose zero in byte 1 ends the text.
            if (written[1] == 0x15 && next_chunk < chunks.size()) {
                ack = chunks[next_chunk++];
            }
            s.push_report(std::move(ack));
        };
    }

    // Call this before opening, since the position of the next chunk is not reset. A chunk may
    // have at most 125 bytes: three header bytes precede it in a report of 128, and the copy below
    // does not check. The default text is 129 bytes long and so becomes chunks of 100 and 29.
    void set_config(std::string_view text, std::size_t chunk = 100) {
        chunks.clear();
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            const std::string_view part = text.substr(at, chunk);
            Bytes ack(kNrealImuReportSize, 0);
            ack[0] = 0x02;
            ack[1] = 0x01;
            // The length is stored in one byte, and the reader takes only that many bytes, so the
            // zero padding of a short last chunk does not enter the text.
            ack[2] = static_cast<std::uint8_t>(part.size());
            std::memcpy(ack.data() + 3, part.data(), part.size());
            chunks.push_back(std::move(ack));
        }
    }

    GlassesPtr open() {
        auto glasses = new_glasses(ArDeviceType::Nreal, f.env);
        EXPECT_TRUE(glasses) << glasses.error().debug();
        // A failed open gives null after marking the test as failed, so callers assert on the
        // pointer before they use it.
        return glasses ? std::move(*glasses) : nullptr;
    }

    // next_event polls the MCU once without waiting; an idle MCU answers
    // that poll with nothing.
    GlassesResult<GlassesEvent> next(Glasses& glasses) {
        // A timeout is added only when nothing is scripted, so messages pushed by the test still
        // come first. Without it the fake would report an exhausted script as a read error.
        if (mcu->reads.empty()) {
            mcu->push_timeout();
        }
        return glasses.next_event();
    }

    fake::DriverEnv f;
    std::shared_ptr<fake::FakeDeviceState> mcu;
    std::shared_ptr<fake::FakeDeviceState> imu;
    std::vector<Bytes> chunks;
    std::size_t next_chunk = 0;
    // Keyed by the two characters of the command as sent, for example "3C"; the value becomes the
    // data of the answer.
    std::map<std::string, std::string> answers;
    std::vector<Bytes> before_answer;
};

// Gives each TEST_F a fresh rig. Table tests that need one rig per row create NrealRig themselves.
class NrealFixture : public ::testing::Test, public NrealRig {};

TEST(NrealMcuPacket, FramesCommandsWithTheirChecksum) {
    auto serial = build_mcu_packet('3', 'C', "x");
    ASSERT_TRUE(serial);
    // Start byte, '3', 'C', 'x' and '0', with a ':' after each field. The checksum follows as
    // eight characters, then a last ':' and the end byte 0x03; the rest of the 64 bytes is zero.
    Bytes expected{0x02, 0x3A, 0x33, 0x3A, 0x43, 0x3A, 0x78, 0x3A, 0x30, 0x3A};
    const std::string_view checksum = "a7518314";
    expected.insert(expected.end(), checksum.begin(), checksum.end());
    expected.insert(expected.end(), {0x3A, 0x03});
    expected.resize(64, 0);
    EXPECT_EQ(bytes_of(*serial), expected);

    struct Case {
        char c0, c1;
        const char* data;
        const char* checksum;
    };
    const Case cases[] = {
        {'@', '3', "1", "68b00f11"},
        {'1', 'L', "1", "f23e210b"},
        {'1', 'N', "1", "bff68000"},
        {'3', '3', "x", "ac738ed5"},
        {'@', 'K', "x", "69dd970a"},
        {'1', '3', "1", " 84a9e1f"},  // below 0x10000000: padded with a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.c0, c.c1}));
        auto packet = build_mcu_packet(c.c0, c.c1, c.data);
        ASSERT_TRUE(packet);
        // With one byte of data the checksum fills bytes 10 to 17. Longer data would move it back
        // by the same amount, so every row here uses a single character.
        const std::string text(packet->begin() + 10, packet->begin() + 18);
        EXPECT_EQ(text, c.checksum);
        EXPECT_EQ((*packet)[18], ':');
        EXPECT_EQ((*packet)[19], 0x03);
    }
}

TEST(NrealMcuPacket, DataOfMoreThan45BytesIsNotFramed) {
    // A packet with one byte of data uses 20 bytes, so the framing takes 19 and 64 - 19 = 45
    // remain for data.
    auto full = build_mcu_packet('1', '3', std::string(45, 'd'));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->back(), 0x03);  // exactly fills the 64 bytes
    auto parsed = parse_mcu_packet(*full);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->data, std::string(45, 'd'));

    // One byte more would need 65. The builder refuses it and does not cut the data short.
    auto over = build_mcu_packet('1', '3', std::string(46, 'd'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), GlassesError(Other("Packet serialization failed")));
}

TEST(NrealMcuPacket, ReadsFieldsAndRejectsOtherShapes) {
    struct Case {
        const char* name;
        Bytes report;
        std::optional<McuPacket> packet;
    };
    Bytes no_start = raw_mcu(":5:K:UP:0:");
    no_start[0] = 0x01;
    // Separators everywhere but no 0x03, so the search for the end byte runs through the whole
    // report without a match.
    Bytes no_end(64, ':');
    no_end[0] = 0x02;
    // The end is only looked for from byte 2 on.
    Bytes end_at_one{0x02, 0x03, ':', '5', ':', 'K', ':', 'U', 'P'};
    end_at_one.resize(64, 0);
    // In the full packet the data stops at the next separator, and the fields behind it are not
    // part of the result. Without that separator the data runs up to the end byte. Empty data is
    // accepted, but an empty command field is not, and ":5:K" fails because the separator that
    // would open the data is absent.
    const Case cases[] = {
        {"full packet", mcu_packet('5', 'K', "UP"), McuPacket{'5', 'K', "UP"}},
        {"data up to the end", raw_mcu(":5:P:near"), McuPacket{'5', 'P', "near"}},
        {"empty data", raw_mcu(":5:S:"), McuPacket{'5', 'S', ""}},
        {"long fields keep their first character", raw_mcu(":57:SX:d"), McuPacket{'5', 'S', "d"}},
        {"no start byte", no_start, std::nullopt},
        {"no end byte", no_end, std::nullopt},
        {"end byte too early", end_at_one, std::nullopt},
        {"empty first command field", raw_mcu("::K:UP:0:"), std::nullopt},
        {"empty second command field", raw_mcu(":5::UP:0:"), std::nullopt},
        {"two separators only", raw_mcu(":5:K"), std::nullopt},
        {"empty report", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_mcu_packet(c.report);
        if (c.packet) {
            ASSERT_TRUE(parsed) << parsed.error().debug();
            EXPECT_EQ(*parsed, *c.packet);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), kMalformed);
        }
    }
}

TEST(NrealMcuPacket, MessagesToEvents) {
    using Event = std::optional<GlassesEvent>;
    struct Case {
        // The expected result has three outcomes: an event, a valid packet that means no event,
        // and an error.
        McuPacket packet;
        GlassesResult<Event> event;
    };
    const GlassesError bad_number = Other("Invalid number in ambient light msg");
    // Ambient light is read as hexadecimal with an optional plus sign: "+1F" is 31. The value must
    // fit 16 bits, so "fFfF" gives 65535 and "10000", which is 65536, fails; leading zeros do not
    // count against it. The text is checked as UTF-8 before it is read as a number, which gives
    // "\xC3(" its own error. Unknown keys, proximity words and commands are ignored without an
    // error.
    const Case cases[] = {
        {{'5', 'K', "UP"}, Event{KeyPress{0}}},
        {{'5', 'K', "DN"}, Event{KeyPress{1}}},
        {{'5', 'K', "LEFT"}, Event{}},
        {{'5', 'P', "near"}, Event{ProximityNear{}}},
        {{'5', 'P', "away"}, Event{ProximityFar{}}},
        {{'5', 'P', "far"}, Event{}},
        {{'5', 'S', "anything"}, Event{McuMessageS{}}},
        {{'5', 'L', "+1F"}, Event{AmbientLight{31}}},
        {{'5', 'L', "fFfF"}, Event{AmbientLight{65535}}},
        {{'5', 'L', "0000ff"}, Event{AmbientLight{255}}},
        {{'5', 'L', "10000"}, fails(bad_number)},
        {{'5', 'L', "-1"}, fails(bad_number)},
        {{'5', 'L', ""}, fails(bad_number)},
        {{'5', 'L', "+"}, fails(bad_number)},
        {{'5', 'L', "1g"}, fails(bad_number)},
        {{'5', 'L', "\xC3("}, fails(Other("Invalid utf-8 in ambient light msg"))},
        {{'4', 'K', "UP"}, Event{}},
        {{'5', 'X', "UP"}, Event{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.packet.c0, c.packet.c1} + " " + c.packet.data));
        EXPECT_EQ(mcu_packet_event(c.packet), c.event);
    }
}

TEST(NrealConfig, FindsTheLastDocumentFromOffset40) {
    // The two documents differ only in n, so the number read back tells which one was chosen.
    const std::string first = R"({"n":1})";
    const std::string second = R"({"n":2})";
    struct Case {
        const char* name;
        std::string text;
        GlassesResult<double> n;
    };
    const GlassesError no_start = Other("Invalid glasses config format (no start token)");
    // A document starts at a blank line followed by '{', and the last such place wins. With 39
    // header bytes the blank line begins at 39, one before the search starts, so it is missed. The
    // bytes from 40 on must be valid UTF-8 even behind the document, and a violation is reported
    // as a missing start token. The header before them may hold anything.
    const Case cases[] = {
        {"one document", config_text(first), 1.0},
        {"two documents: the second wins",
         std::string(40, 'h') + "\n\n" + first + "\n\n" + second + "\n\n", 2.0},
        {"start token at 39 is not seen", std::string(39, 'h') + "\n\n" + first + "\n\n",
         fails(no_start)},
        {"empty text", "", fails(no_start)},
        {"shorter than a token", "\n\n{", fails(no_start)},
        {"no end token", std::string(40, 'h') + "\n\n" + first + "\n",
         fails(Other("Invalid glasses config format (no end token)"))},
        {"broken JSON", config_text(R"({"n":})"),
         fails(Other("Invalid glasses config format (JSON parse error)"))},
        {"tail not UTF-8", config_text(first) + "\xFF", fails(no_start)},
        {"header need not be UTF-8", std::string(40, '\xFF') + "\n\n" + first + "\n\n", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = find_nreal_config(bytes_of(c.text));
        // The expected value is itself a result: when it holds a number the call must succeed,
        // otherwise the errors must match.
        if (c.n) {
            ASSERT_TRUE(config) << config.error().debug();
            ASSERT_NE(config->find("n"), nullptr);
            EXPECT_EQ(config->find("n")->as_number(), *c.n);
        } else {
            ASSERT_FALSE(config);
            EXPECT_EQ(config.error(), c.n.error());
        }
    }
}

TEST(NrealConfig, BiasesNeedThreeNumbersEach) {
    const GlassesError missing = Other("Invalid glasses config format (missing biases)");
    struct Case {
        const char* json;
        bool ok;
    };
    // A fourth number is ignored, as the first row still yields 1, 2, 3. Two numbers, a string
    // among the numbers, an absent list or a container of the wrong type all end in the same
    // error.
    const Case cases[] = {
        {R"({"IMU":{"device_1":{"accel_bias":[1,2,3,4],"gyro_bias":[4,5,6]}}})", true},
        {R"({"IMU":{"device_1":{"accel_bias":[1,2],"gyro_bias":[4,5,6]}}})", false},
        {R"({"IMU":{"device_1":{"accel_bias":[1,2,3],"gyro_bias":[4,"5",6]}}})", false},
        {R"({"IMU":{"device_1":{"accel_bias":[1,2,3]}}})", false},
        {R"({"IMU":{"device_2":{"accel_bias":[1,2,3],"gyro_bias":[4,5,6]}}})", false},
        {R"({"IMU":[1,2,3]})", false},
        {R"([])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto document = common_skf::parse_json_value(c.json);
        ASSERT_TRUE(document);
        auto biases = read_nreal_biases(*document);
        if (c.ok) {
            ASSERT_TRUE(biases);
            EXPECT_EQ(*biases, (NrealBiases{{1, 2, 3}, {4, 5, 6}}));
        } else {
            ASSERT_FALSE(biases);
            EXPECT_EQ(biases.error(), missing);
        }
    }
    // 1e300 is valid as a double but beyond the range of a float, so narrowing yields infinity
    // with its sign kept. Such a bias is accepted, not reported.
    auto huge = common_skf::parse_json_value(
        R"({"IMU":{"device_1":{"accel_bias":[1e300,-1e300,0],"gyro_bias":[0,0,0]}}})");
    ASSERT_TRUE(huge);
    auto biases = read_nreal_biases(*huge);
    ASSERT_TRUE(biases);
    EXPECT_EQ(biases->accelerometer.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(biases->accelerometer.y, -std::numeric_limits<float>::infinity());
}

TEST(NrealConfig, ChunksAreBounded) {
    const GlassesError bad = Other("Invalid glasses config chunk");
    Bytes ack(kNrealImuReportSize, 0);
    ack[0] = 0x02;
    ack[1] = 0x01;
    {
        NrealConfigText text;
        // The longest chunk that fits: 3 header bytes plus 125 make up the report's 128. A length
        // of 126 would reach past its end.
        ack[2] = 125;
        EXPECT_EQ(text.add(ack), true);
        EXPECT_EQ(text.bytes().size(), 125U);
        ack[2] = 126;
        EXPECT_EQ(text.add(ack), fails(bad));
        // Byte 1 at zero ends the text. The length still says 126 but is not looked at, so the
        // result is false and not an error.
        ack[1] = 0x00;
        EXPECT_EQ(text.add(ack), false);
        ack[1] = 0x01;
    }
    {
        NrealConfigText text;
        ack[2] = 1;
        // The limit counts chunks, not bytes: these carry one byte each, and the one after
        // kMaxChunks is still refused. That bounds the reading when a device keeps sending chunks.
        for (std::size_t i = 0; i < NrealConfigText::kMaxChunks; ++i) {
            ASSERT_EQ(text.add(ack), true);
        }
        EXPECT_EQ(text.add(ack), fails(bad));
    }
}

TEST(NrealImuReport, ConvertsRawValuesWithTheBiases) {
    ImuRaw raw;
    // Nanoseconds become microseconds by cutting off, not rounding: 1'234'567'999 gives 1'234'567.
    raw.time_ns = 1'234'567'999;
    // Both scales come to one half, 2/4 here and 3/6 for the accelerometer. The raw gyroscope
    // values 10, -20, 40 therefore mean 5, -10, 20 degrees per second, and the accelerations 2,
    // -4, 8 mean 1, -2, 4 g.
    raw.gyro_mul = 2;
    raw.gyro_div = 4;
    raw.g[0] = 10;
    raw.g[1] = -20;
    raw.g[2] = 40;
    raw.accel_mul = 3;
    raw.accel_div = 6;
    raw.a[0] = 2;
    raw.a[1] = -4;
    raw.a[2] = 8;
    const NrealBiases biases{{0.5F, -0.25F, 0.125F}, {0.01F, 0.02F, 0.03F}};
    const ImuSample sample = nreal_imu_sample(imu_report(raw), biases);
    EXPECT_EQ(sample.timestamp, 1'234'567U);
    // Degrees to radians, pi / 180.
    const float deg = 0.017453292F;
    EXPECT_FLOAT_EQ(sample.accelerometer.x, 1.0F * 9.81F - 0.5F);
    // The bias is subtracted first, then y and z change sign. For y: -2 g minus a bias of -0.25 is
    // -2 * 9.81 + 0.25, and negated 2 * 9.81 - 0.25. Flipping before subtracting would turn the
    // bias the wrong way.
    EXPECT_FLOAT_EQ(sample.accelerometer.y, 2.0F * 9.81F - 0.25F);
    EXPECT_FLOAT_EQ(sample.accelerometer.z, -4.0F * 9.81F + 0.125F);
    EXPECT_FLOAT_EQ(sample.gyroscope.x, 5.0F * deg - 0.01F);
    EXPECT_FLOAT_EQ(sample.gyroscope.y, 10.0F * deg + 0.02F);
    EXPECT_FLOAT_EQ(sample.gyroscope.z, -20.0F * deg + 0.03F);

    raw.accel_div = 0;  // a device fault must not be one of ours
    const ImuSample broken = nreal_imu_sample(imu_report(raw), biases);
    // The raw x is not zero, so the division gives infinity. A raw zero would give NaN, which this
    // check does not accept.
    EXPECT_TRUE(std::isinf(broken.accelerometer.x));
}

TEST_F(NrealFixture, OpensWithTheCommandSequence) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    EXPECT_EQ(glasses->model_name(), "Nreal Light");
    // Both devices are opened by their ids, the MCU first.
    EXPECT_EQ(f.api.open_log, (std::vector<std::string>{"ids:0486:573c", "ids:05a9:0680"}));

    // The order counts: 0x19 with argument 0 goes first, the configuration is read after 0x14, and
    // 0x19 with argument 1 comes last.
    std::vector<Bytes> imu_commands;
    imu_commands.push_back({0x02, 0x19, 0, 0, 0, 0, 0});
    imu_commands.push_back({0x02, 0x14, 0, 0, 0, 0, 0});
    // The default text makes two chunks, so 0x15 is sent three times.
    for (std::size_t i = 0; i <= chunks.size(); ++i) {  // the last one ends the text
        imu_commands.push_back({0x02, 0x15, 0, 0, 0, 0, 0});
    }
    imu_commands.push_back({0x02, 0x19, 1, 0, 0, 0, 0});
    EXPECT_EQ(imu->writes, imu_commands);
    EXPECT_EQ(mcu->writes, (std::vector<Bytes>{mcu_packet('@', '3', "1"), mcu_packet('1', 'L', "1"),
                                               mcu_packet('1', 'N', "1")}));
    // Each read offers room for a whole report, as a smaller buffer would clip it.
    for (const auto& call : imu->read_calls) {
        EXPECT_EQ(call, (fake::FakeDeviceState::ReadCall{128, 250}));
    }
    // Each start command waits up to 250 ms for its answer.
    EXPECT_EQ(mcu->read_calls, std::vector<fake::FakeDeviceState::ReadCall>(3, {64, 250}));

    // The configuration's biases are applied to the samples.
    ImuRaw raw;
    // With unit scales this is 1 g on x and zero elsewhere. So x shows 9.81 - 0.5, while y and
    // gyroscope z show just their biases after the sign change.
    raw.a[0] = 1;
    imu->push_report(imu_report(raw));
    auto event = next(*glasses);
    ASSERT_TRUE(event);
    const auto& sample = std::get<ImuSample>(*event);
    EXPECT_FLOAT_EQ(sample.accelerometer.x, 9.81F - 0.5F);
    EXPECT_FLOAT_EQ(sample.accelerometer.y, -0.25F);
    EXPECT_FLOAT_EQ(sample.gyroscope.z, 0.03F);

    // Taken before the release, because the logs only grow and an equal total afterwards means
    // that nothing was sent.
    const std::size_t writes = mcu->writes.size() + imu->writes.size();
    glasses.reset();
    EXPECT_EQ(mcu->writes.size() + imu->writes.size(), writes);  // release sends nothing
    // The MCU is closed before the IMU.
    EXPECT_EQ(f.api.close_log, (std::vector<std::string>{"/dev/hidraw-mcu", "/dev/hidraw-imu"}));
}

TEST(NrealLight, OpeningFailures) {
    struct Case {
        const char* name;
        std::function<void(NrealRig&)> setup;
        GlassesError error;
    };
    // Each setup changes a fresh rig before the glasses are opened. The rows stop the opening at
    // successive stages: opening a device, acknowledging an IMU command, reading the
    // configuration, starting the MCU. With no chunks at all, the first request already ends the
    // text, and the empty text has no start token.
    const Case cases[] = {
        {"no MCU device", [](NrealRig& t) { t.f.api.failing_paths.insert("/dev/hidraw-mcu"); },
         HidError{"open failed"}},
        {"no IMU device", [](NrealRig& t) { t.f.api.failing_paths.insert("/dev/hidraw-imu"); },
         HidError{"open failed"}},
        {"HID library unusable", [](NrealRig& t) { t.f.api.init_fails = true; },
         Other("Failed to initialize hidapi")},
        {"IMU command unanswered",
         [](NrealRig& t) {
             t.imu->on_write = [](auto, fake::FakeDeviceState& s) { s.push_timeout(); };
         },
         PacketTimeout{}},
        {"IMU command answered with other reports",
         [](NrealRig& t) {
             t.imu->on_write = [](auto, fake::FakeDeviceState& s) {
                 // The driver gives up after 64 reports that are not acknowledgements. Exactly 64
                 // are queued for the first command, so reading one more would end in an exhausted
                 // script and a different error.
                 for (int i = 0; i < 64; ++i) {
                     s.push_report(Bytes(128, 0x01));
                 }
             };
         },
         Other("Couldn't get acknowledgement to command")},
        {"IMU read fails",
         [](NrealRig& t) {
             t.imu->on_write = [](auto, fake::FakeDeviceState& s) { s.push_error("gone"); };
         },
         HidError{"gone"}},
        {"IMU write fails", [](NrealRig& t) { t.imu->fail_write_at = 0; },
         HidError{"write failed"}},
        {"chunk too long", [](NrealRig& t) { t.chunks.front()[2] = 126; },
         Other("Invalid glasses config chunk")},
        {"no configuration at all", [](NrealRig& t) { t.chunks.clear(); },
         Other("Invalid glasses config format (no start token)")},
        {"no biases", [](NrealRig& t) { t.set_config(config_text(R"({"IMU":{}})")); },
         Other("Invalid glasses config format (missing biases)")},
        {"MCU start command unanswered",
         [](NrealRig& t) {
             t.mcu->on_write = [](auto, fake::FakeDeviceState& s) { s.push_timeout(); };
         },
         PacketTimeout{}},
        {"MCU answers garbage",
         [](NrealRig& t) {
             t.mcu->on_write = [](auto, fake::FakeDeviceState& s) { s.push_report(Bytes(64, 7)); };
         },
         kMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per row, since the setups replace hooks and failure settings that would
        // otherwise carry over.
        NrealRig t;
        c.setup(t);
        auto glasses = new_glasses(ArDeviceType::Nreal, t.f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), c.error);
        // Whatever stage fails, neither device may stay open, including an MCU that opened before
        // the IMU failed.
        EXPECT_FALSE(t.mcu->open);
        EXPECT_FALSE(t.imu->open);
    }
}

TEST_F(NrealFixture, MultiChunkConfigurationWithTwoDocuments) {
    // Chunks of seven bytes cut through keys and numbers, so the text can only be parsed after all
    // chunks are joined. The first document has biases of 9, which makes a wrong choice visible.
    set_config(std::string(40, 'h') + "\n\n" +
                   R"({"IMU":{"device_1":{"accel_bias":[9,9,9],"gyro_bias":[9,9,9]}}})" + "\n\n" +
                   std::string(kConfigJson) + "\n\n",
               7);
    auto glasses = open();
    ASSERT_TRUE(glasses);
    imu->push_report(imu_report({}));
    auto event = next(*glasses);
    ASSERT_TRUE(event);
    // The raw readings are zero, leaving only the negated bias: -0.5 comes from the second
    // document, where the first would give -9.
    EXPECT_FLOAT_EQ(std::get<ImuSample>(*event).accelerometer.x, -0.5F);
}

TEST_F(NrealFixture, HeartbeatGoesOutAfterMoreThan250Milliseconds) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    const Bytes heartbeat = mcu_packet('@', 'K', "x");
    // Counts over the whole write log, so the expected numbers are running totals. The zero in the
    // first step also shows that opening sends no heartbeat.
    const auto heartbeats = [&] {
        return std::count(mcu->writes.begin(), mcu->writes.end(), heartbeat);
    };
    struct Step {
        std::chrono::milliseconds advance;
        long expected;
    };
    // After 100 + 150 = 250 ms nothing is sent yet; one more millisecond triggers it and restarts
    // the interval. The same limit holds for the second one. The jump of 2 s brings a single
    // heartbeat, so missed ones are not made up.
    const Step steps[] = {{100ms, 0}, {150ms, 0}, {1ms, 1}, {0ms, 1},
                          {250ms, 1}, {1ms, 2},   {2s, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advance.count());
        f.clock.advance(step.advance);
        // Each call needs a sample to return, since a heartbeat is not an event.
        imu->push_report(imu_report({}));
        ASSERT_TRUE(next(*glasses));
        EXPECT_EQ(heartbeats(), step.expected);
    }

    // The heartbeat follows the monotonic clock, not the wall clock.
    f.clock.set_system_time_us(f.clock.system_time_us() + 3'600'000'000);
    imu->push_report(imu_report({}));
    ASSERT_TRUE(next(*glasses));
    EXPECT_EQ(heartbeats(), 3);

    // Write indices start at zero, so the current count is the index of the next write, which will
    // be the heartbeat.
    mcu->fail_write_at = mcu->writes.size();
    f.clock.advance(300ms);
    // No sample was pushed. Getting the write error and not an exhausted script shows that the
    // heartbeat goes out before the IMU is read.
    auto failed = next(*glasses);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), GlassesError(HidError{"write failed"}));
}

TEST_F(NrealFixture, McuMessagesComeBeforeSamplesOnePerCall) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    mcu->push_report(mcu_packet('5', 'K', "UP"));
    mcu->push_report(mcu_packet('5', 'P', "far"));  // no event: the call goes on to the IMU
    mcu->push_report(mcu_packet('5', 'L', "12"));
    ImuRaw raw;
    raw.time_ns = 5000;
    // Skipped within the same call, which goes on to the sensor report behind it.
    imu->push_report(Bytes(128, 0x02));  // not a sensor report
    imu->push_report(imu_report(raw));

    auto key = next(*glasses);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, GlassesEvent(KeyPress{0}));
    // This call reads "far", which gives no event, and then turns to the IMU without reading a
    // second MCU message. The ambient light message therefore waits for the third call.
    auto sample = next(*glasses);
    ASSERT_TRUE(sample);
    EXPECT_EQ(std::get<ImuSample>(*sample).timestamp, 5U);
    auto light = next(*glasses);
    ASSERT_TRUE(light);
    // The text "12" is hexadecimal, so the value is 18.
    EXPECT_EQ(*light, GlassesEvent(AmbientLight{0x12}));
    for (const auto& call : mcu->read_calls) {
        // The calls are contiguous in their vector, so comparing addresses skips the first three.
        // Later polls use a timeout of 0, because waiting for the MCU would hold up the samples.
        if (&call >= &mcu->read_calls[3]) {  // after the three start commands
            EXPECT_EQ(call, (fake::FakeDeviceState::ReadCall{64, 0}));
        }
    }
}

TEST_F(NrealFixture, PacketsArrivingDuringACommandAreQueued) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    answers["33"] = "4";
    // Set after opening, so that the start commands do not use these up. Both arrive before the
    // answer to the mode query, and the driver has to keep them while it goes on looking for "43".
    before_answer.push_back(mcu_packet('5', 'K', "DN"));
    before_answer.push_back(mcu_packet('4', 'C', "late serial"));
    auto mode = glasses->current_display_mode();
    ASSERT_TRUE(mode);
    EXPECT_EQ(*mode, 3);  // "4" reads back as mode 3

    // Calls next_event directly because the rig's next would push a timeout. The MCU script is
    // empty, so reading the MCU here would fail.
    auto key = glasses->next_event();  // taken from the queue, the MCU is not read
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, GlassesEvent(KeyPress{1}));
    imu->push_report(imu_report({}));
    // The queued packet takes the place of this call's MCU poll. It gives no event, so the call
    // continues with the IMU.
    auto sample = glasses->next_event();  // the stray "4C" is dropped
    ASSERT_TRUE(sample);
    EXPECT_TRUE(std::holds_alternative<ImuSample>(*sample));
    EXPECT_TRUE(mcu->reads.empty());
}

TEST_F(NrealFixture, CommandsAnsweredByUnrelatedPacketsOnlyGiveUp) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    // The real answer is queued behind these 64, but the driver stops before it reaches it. The
    // limit keeps a stream of key or sensor messages from holding a command forever.
    for (int i = 0; i < 64; ++i) {
        before_answer.push_back(mcu_packet('5', 'S', ""));
    }
    auto serial = glasses->serial_number();
    ASSERT_FALSE(serial);
    EXPECT_EQ(serial.error(), GlassesError(Other("Received too many unrelated packets")));
}

TEST_F(NrealFixture, SerialNumberAndDisplayModes) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    answers["3C"] = "N123456";
    EXPECT_EQ(glasses->serial_number(), std::string("N123456"));
    EXPECT_EQ(mcu->writes.back(), mcu_packet('3', 'C', "x"));
    // 0xFF cannot occur in UTF-8.
    answers["3C"] = "N\xFF";
    EXPECT_EQ(glasses->serial_number(), fails(Other("Serial number was not utf-8")));

    struct Read {
        const char* answer;
        GlassesResult<DisplayMode> mode;
    };
    const GlassesError unknown = Other("Unknown display mode");
    // The digits of the glasses do not follow the mode numbers: "3" is mode 1 and "2" is mode 2.
    // An unknown or empty answer is an error, not a default mode.
    const Read reads[] = {
        {"1", 0}, {"3", 1}, {"2", 2}, {"4", 3}, {"5", fails(unknown)}, {"", fails(unknown)}};
    for (const Read& r : reads) {
        SCOPED_TRACE(r.answer);
        answers["33"] = r.answer;
        EXPECT_EQ(glasses->current_display_mode(), r.mode);
        EXPECT_EQ(mcu->writes.back(), mcu_packet('3', '3', "x"));
    }

    struct Change {
        DisplayMode mode;
        const char* digit;
    };
    // Writing is not the exact inverse of reading: mode 4 is sent as "4", yet "4" reads back as
    // mode 3.
    for (const Change& c : {Change{0, "1"}, Change{1, "3"}, Change{2, "2"}, Change{4, "4"}}) {
        SCOPED_TRACE(c.mode);
        // The glasses confirm a change by returning the digit that was sent, so the scripted
        // answer has to match it.
        answers["13"] = c.digit;
        EXPECT_TRUE(glasses->change_display_mode(c.mode));
        EXPECT_EQ(mcu->writes.back(), mcu_packet('1', '3', c.digit));
    }
    // Mode 0 sends "1", so an answer of "2" means that the change did not take effect.
    answers["13"] = "2";
    EXPECT_EQ(glasses->change_display_mode(0), fails(Other("Display mode setting unsuccessful")));

    // Mode 3 is refused here although reading can return it.
    for (const DisplayMode unsupported : std::array<DisplayMode, 3>{3, 5, 255}) {
        SCOPED_TRACE(unsupported);
        const std::size_t writes = mcu->writes.size();
        EXPECT_EQ(glasses->change_display_mode(unsupported),
                  fails(Other("Display mode not supported")));
        // The mode is checked before anything is sent, so a refused one leaves the glasses
        // untouched.
        EXPECT_EQ(mcu->writes.size(), writes);
    }
}

TEST_F(NrealFixture, ReadFailures) {
    auto glasses = open();
    ASSERT_TRUE(glasses);
    // Each failure is used up by one call and the next call works on, so an error does not make
    // the glasses unusable.
    imu->push_timeout();
    EXPECT_EQ(next(*glasses), fails(PacketTimeout{}));
    imu->push_error("device gone");
    EXPECT_EQ(next(*glasses), fails(HidError{"device gone"}));
    // No IMU report is scripted from here on: these errors come from the MCU poll and return
    // before the IMU is read.
    mcu->push_error("mcu gone");
    EXPECT_EQ(next(*glasses), fails(HidError{"mcu gone"}));
    // The first byte is not the start byte 0x02, so the report is malformed.
    mcu->push_report(Bytes(64, 0x41));
    EXPECT_EQ(next(*glasses), fails(kMalformed));
    mcu->push_report(mcu_packet('5', 'L', "zz"));
    EXPECT_EQ(next(*glasses), fails(Other("Invalid number in ambient light msg")));
}

TEST_F(NrealFixture, AutoDetectionFindsTheGlassesLast) {
    // The other kinds find no match for the two listed devices, so the search gets as far as this
    // kind and opens it.
    auto glasses = any_glasses(f.env);
    ASSERT_TRUE(glasses);
    EXPECT_EQ((*glasses)->model_name(), "Nreal Light");
}

}  // namespace
}  // namespace glasses_drivers
