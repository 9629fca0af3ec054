/*
 * Checks the path from a head orientation to an OpenTrack datagram: quaternion to angles in
 * degrees, angles to 48 bytes, bytes to a UDP socket. Some tests use real loopback receivers to
 * see what arrives and from which port, others call the conversion functions directly, and the
 * failure test uses a fake network. A sender is created without a socket and opens one at its
 * first sample, so expected log lines and open counts depend on the order of sends and
 * configuration updates.
 */
#include "api/ar_bridge_handlers/opentrack_udp.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_logs.hpp"
#include "platform/fake/fake_udp_network.hpp"
#include "platform/fake/loopback_udp_receiver.hpp"

namespace luskoxr_native {
namespace {

using ar_bridge::Quat;
using ar_bridge::rotation_x;
using ar_bridge::rotation_y;
using ar_bridge::rotation_z;
using common_skf::LogLevel;
using platform::IpFamily;
using platform::fake::FakeUdpNetwork;
using platform::fake::LoopbackUdpReceiver;

// Radians per degree, as the rotation helpers take radians.
constexpr float kDegree = 0.017453292F;

// A received datagram: yaw, pitch and roll are values 3 to 5, after three that stay zero. The
// source port tells whether two datagrams came from the same socket.
struct Decoded {
    std::array<double, 6> values{};
    std::uint16_t source_port = 0;
};

/// The six little-endian f64 of a datagram.
std::array<double, 6> decode(const std::vector<std::byte>& bytes) {
    EXPECT_EQ(bytes.size(), 48U);
    std::array<double, 6> values{};
    // The size is tested again in the loop condition because a failed EXPECT does not stop the
    // function, and a shorter datagram would be indexed past its end.
    for (std::size_t i = 0; i < 6 && bytes.size() == 48; ++i) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            // Byte b carries bits 8b to 8b + 7, so the result does not depend on the byte order of
            // the machine.
            bits |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i * 8 + b])} << (8 * b);
        }
        values[i] = std::bit_cast<double>(bits);
    }
    return values;
}

// Empty when nothing arrived in time. The long default is for datagrams that must come; checks
// that nothing comes pass a short limit, since they wait it out in full.
std::optional<Decoded> next(LoopbackUdpReceiver& receiver,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto datagram = receiver.receive(timeout);
    if (!datagram) {
        return std::nullopt;
    }
    return Decoded{decode(datagram->bytes), datagram->source_port};
}

// The axis switches and the other settings keep their defaults.
UdpConfig config_for(std::string host, std::uint16_t port) {
    UdpConfig config = udp_config_default();
    config.host = std::move(host);
    config.port = port;
    return config;
}

// Opens real sockets unless a test passes its own opener. The host and port must be acceptable,
// because the result is unwrapped here; refused ones are tested on create_opentrack_sender
// directly.
OpenTrackSender sender_for(const UdpConfig& config,
                           platform::UdpSocketOpener opener = platform::open_udp_socket) {
    auto sender = create_opentrack_sender(config, std::move(opener));
    EXPECT_TRUE(sender.has_value());
    return std::move(*sender);
}

/// The messages logged under the output's target that start with `prefix`.
std::vector<std::string> lines(const common_skf::CapturedLogs& logs, std::string_view prefix) {
    std::vector<std::string> found;
    for (const auto& record : logs.records()) {
        if (record.target == kOpenTrackLogTarget && record.message.starts_with(prefix)) {
            found.push_back(record.message);
        }
    }
    return found;
}

// Yaw turns about Y, pitch about X and roll about Z, and the combined rotation must come apart
// into the same 30, 20 and 10 degrees that built it. At 90° of pitch, yaw and roll turn about the
// same axis, so the whole turn is expected in yaw and roll is 0. An axis that is both off and
// inverted stays 0.
TEST(OpenTrackUdp, EachSampleArrivesAsYawPitchRollInDegrees) {
    struct Case {
        const char* what;
        Quat orientation;
        void (*configure)(UdpConfig&);
        std::array<double, 3> expected;
    };
    const auto none = [](UdpConfig&) {};
    // The order of the factors matters: yaw is outermost and roll innermost, and another order
    // would decompose into different angles.
    const Quat kYawPitchRoll =
        rotation_y(30 * kDegree) * rotation_x(20 * kDegree) * rotation_z(10 * kDegree);
    const Case cases[] = {
        {"identity", Quat{}, none, {0, 0, 0}},
        {"30° about Y", rotation_y(30 * kDegree), none, {30, 0, 0}},
        {"inverted yaw", rotation_y(30 * kDegree), [](UdpConfig& c) { c.invert_yaw = true; },
         {-30, 0, 0}},
        {"20° about X", rotation_x(20 * kDegree), none, {0, 20, 0}},
        {"25° about Z", rotation_z(25 * kDegree), none, {0, 0, 25}},
        {"yaw, pitch and roll",
         rotation_y(30 * kDegree) * rotation_x(20 * kDegree) * rotation_z(10 * kDegree), none,
         {30, 20, 10}},
        {"pitch at 90°", rotation_y(30 * kDegree) * rotation_x(90 * kDegree), none, {30, 90, 0}},
        // Each flag on the one angle it names.
        {"inverted pitch", kYawPitchRoll, [](UdpConfig& c) { c.invert_pitch = true; },
         {30, -20, 10}},
        {"inverted roll", kYawPitchRoll, [](UdpConfig& c) { c.invert_roll = true; },
         {30, 20, -10}},
        {"yaw off", kYawPitchRoll, [](UdpConfig& c) { c.enable_yaw = false; }, {0, 20, 10}},
        {"pitch off", kYawPitchRoll, [](UdpConfig& c) { c.enable_pitch = false; }, {30, 0, 10}},
        {"roll off", kYawPitchRoll, [](UdpConfig& c) { c.enable_roll = false; }, {30, 20, 0}},
        {"pitch off and inverted", kYawPitchRoll,
         [](UdpConfig& c) {
             c.enable_pitch = false;
             c.invert_pitch = true;
             c.invert_roll = true;
         },
         {30, 0, -10}},
    };
    // Shared by the cases; each one reads its datagram before the next one sends, so they do not
    // mix.
    LoopbackUdpReceiver receiver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpConfig config = config_for("127.0.0.1", receiver.port());
        c.configure(config);
        auto sender = sender_for(config);
        opentrack_send(sender, c.orientation);
        const auto got = next(receiver);
        ASSERT_TRUE(got.has_value());
        // The leading three values do not depend on the orientation and are compared exactly.
        EXPECT_EQ(got->values[0], 0.0);
        EXPECT_EQ(got->values[1], 0.0);
        EXPECT_EQ(got->values[2], 0.0);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got->values[3 + i], c.expected[i], 2e-3) << i;
            // Computed in single precision, widened last.
            EXPECT_EQ(static_cast<double>(static_cast<float>(got->values[3 + i])),
                      got->values[3 + i]);
        }
    }
}

// Works on opentrack_angles without a socket, where exact values and the sign of zero can be
// checked. EXPECT_EQ takes -0.0 and 0.0 as equal, hence the separate signbit checks.
TEST(OpenTrackUdp, ExactValuesForIdentityDisabledAxesAndThe90DegreeBranch) {
    const auto identity = opentrack_angles(Quat{}, udp_config_default());
    EXPECT_EQ(identity.yaw, 0.0F);
    EXPECT_EQ(identity.pitch, 0.0F);  // -0.0, equal by value
    EXPECT_EQ(identity.roll, 0.0F);
    const float yaw = opentrack_angles(rotation_y(30 * kDegree), udp_config_default()).yaw;
    EXPECT_NEAR(yaw, 30.0F, 1e-4F);

    // A disabled axis must give positive zero with inversion on as well; switching it off first
    // and negating afterwards would yield -0.0.
    for (const bool invert : {false, true}) {
        UdpConfig config = udp_config_default();
        config.enable_yaw = false;
        config.invert_yaw = invert;
        const float disabled = opentrack_angles(rotation_y(30 * kDegree), config).yaw;
        EXPECT_EQ(disabled, 0.0F);
        EXPECT_FALSE(std::signbit(disabled)) << invert;
    }
    // Straight up, roll is not computed but set, so it is compared exactly and must carry no sign.
    const auto upright =
        opentrack_angles(rotation_y(30 * kDegree) * rotation_x(90 * kDegree), udp_config_default());
    EXPECT_EQ(upright.roll, 0.0F);
    EXPECT_FALSE(std::signbit(upright.roll));
}

// The three inputs are exact in both float and double, so the decoded values can be compared
// without a tolerance. Yaw starts at byte 24, after three doubles of eight bytes.
TEST(OpenTrackUdp, TheDatagramIsSixLittleEndianDoubles) {
    const auto datagram = opentrack_datagram({1.5F, -2.0F, 0.25F});
    const std::vector<std::byte> bytes(datagram.begin(), datagram.end());
    EXPECT_EQ(decode(bytes), (std::array<double, 6>{0.0, 0.0, 0.0, 1.5, -2.0, 0.25}));
    // 1.5 is 0x3FF8000000000000: its top byte last.
    EXPECT_EQ(datagram[24 + 7], std::byte{0x3F});
    EXPECT_EQ(datagram[24 + 6], std::byte{0xF8});
}

TEST(OpenTrackUdp, TheSocketIsSetUpAtTheFirstSampleAndSaidSoOnce) {
    LoopbackUdpReceiver receiver;
    int opens = 0;
    common_skf::CapturedLogs logs;
    // Counts the openings and otherwise hands over to the real opener.
    auto sender = sender_for(config_for("127.0.0.1", receiver.port()), [&](IpFamily family) {
        ++opens;
        return platform::open_udp_socket(family);
    });
    EXPECT_EQ(opens, 0);
    // Creating the sender sends nothing and logs nothing, not even after a short wait.
    EXPECT_FALSE(next(receiver, std::chrono::milliseconds(50)).has_value());
    EXPECT_TRUE(logs.records().empty());

    opentrack_send(sender, Quat{});
    const std::string initialized =
        "OpenTrack UDP initialized, target: 127.0.0.1:" + std::to_string(receiver.port());
    EXPECT_EQ(lines(logs, "OpenTrack UDP initialized"), std::vector{initialized});
    ASSERT_TRUE(next(receiver).has_value());
    opentrack_send(sender, Quat{});
    ASSERT_TRUE(next(receiver).has_value());
    EXPECT_EQ(opens, 1);
    // Two samples leave one record in total: the second one reuses the socket and is silent.
    EXPECT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].level, LogLevel::Info);
}

// The sender's own port is chosen when its socket is set up, so an unchanged source port shows
// that the update kept the socket and changed only the target. Accordingly, the initialized line
// appears once.
TEST(OpenTrackUdp, AnUpdateSendsToTheNewPortFromTheSameSourcePort) {
    LoopbackUdpReceiver first;
    LoopbackUdpReceiver second;
    common_skf::CapturedLogs logs;
    auto sender = sender_for(config_for("127.0.0.1", first.port()));
    opentrack_send(sender, Quat{});
    const auto before = next(first);
    ASSERT_TRUE(before.has_value());

    ASSERT_TRUE(opentrack_update_config(sender, config_for("127.0.0.1", second.port())));
    EXPECT_EQ(lines(logs, "OpenTrack UDP config updated, target: "),
              std::vector{"OpenTrack UDP config updated, target: 127.0.0.1:" +
                          std::to_string(second.port())});
    opentrack_send(sender, Quat{});
    const auto after = next(second);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->source_port, before->source_port);
    // The old target must get nothing more after the update.
    EXPECT_FALSE(next(first, std::chrono::milliseconds(50)).has_value());
    EXPECT_EQ(lines(logs, "OpenTrack UDP initialized").size(), 1U);
}

// A socket belongs to one address family, so going from IPv6 to IPv4 cannot keep it and a second
// initialized line is expected. The IPv6 host is configured without brackets, but the log puts
// them around it to set the port apart.
TEST(OpenTrackUdp, AnIpv6HostIsReachedAndAFamilyChangeOpensANewSocket) {
    LoopbackUdpReceiver v6(IpFamily::V6);
    LoopbackUdpReceiver v4;
    common_skf::CapturedLogs logs;
    auto sender = sender_for(config_for("::1", v6.port()));
    opentrack_send(sender, Quat{});
    ASSERT_TRUE(next(v6).has_value());
    ASSERT_TRUE(opentrack_update_config(sender, config_for("127.0.0.1", v4.port())));
    opentrack_send(sender, Quat{});
    ASSERT_TRUE(next(v4).has_value());
    EXPECT_EQ(lines(logs, "OpenTrack UDP initialized"),
              (std::vector<std::string>{
                  "OpenTrack UDP initialized, target: [::1]:" + std::to_string(v6.port()),
                  "OpenTrack UDP initialized, target: 127.0.0.1:" + std::to_string(v4.port())}));
    EXPECT_TRUE(lines(logs, "Failed").empty());
}

// Name lookup and shortened IPv4 forms are not accepted, nor are numbers above 255, brackets or a
// scope suffix. Creation and update must refuse the same input with the same error text.
TEST(OpenTrackUdp, HostsThatAreNotNumericAddressesAndPortZeroAreRefused) {
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string error;
    };
    std::vector<Case> cases;
    for (const char* host : {"localhost", "127.1", "1.2.3", "300.1.1.1", "[::1]", "::1%lo", ""}) {
        // The port is a usable one here, so that the host alone is the reason for the refusal.
        cases.push_back({host, 4343, "Invalid OpenTrack host"});
    }
    cases.push_back({"127.0.0.1", 0, "Invalid OpenTrack port"});
    cases.push_back({"::1", 0, "Invalid OpenTrack port"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(create_opentrack_sender(config_for(c.host, c.port), platform::open_udp_socket)
                      .error(),
                  c.error);
        // Starts from a valid target with another port than the refused hosts use, so an update
        // that was applied in part would show in the comparisons below.
        auto sender = sender_for(config_for("127.0.0.1", 4242));
        EXPECT_EQ(opentrack_update_config(sender, config_for(c.host, c.port)).error(), c.error);
        EXPECT_EQ(sender.config, config_for("127.0.0.1", 4242));
        EXPECT_EQ(sender.target.to_string(), "127.0.0.1:4242");
    }
}

// A failure is logged when it begins, not per sample, while each sample still tries again. The
// fake network switches the failures of opening, setting the time-out and sending on and off, and
// the totals at the end add up over the whole sequence.
TEST(OpenTrackUdp, ALastingFailureIsLoggedOnceAndTheNextSampleTriesAgain) {
    FakeUdpNetwork network;
    common_skf::CapturedLogs logs;
    auto sender = sender_for(config_for("127.0.0.1", 4242), network.opener());
    const auto send = [&](int samples) {
        for (int i = 0; i < samples; ++i) {
            opentrack_send(sender, Quat{});
        }
    };

    network.fail_open(platform::PlatformError{"no sockets"});
    send(5);
    network.fail_open(std::nullopt);
    network.fail_timeout(platform::PlatformError{"no time-out"});
    // Opening now works but setting the time-out fails. To the log this is the same lasting
    // failure to initialize, so the new reason is not logged and the first message remains the
    // only one.
    send(5);
    EXPECT_EQ(lines(logs, "Failed to initialize OpenTrack UDP: "),
              std::vector<std::string>{"Failed to initialize OpenTrack UDP: no sockets"});
    // A socket whose time-out could not be set must be closed again, not left open by each retry.
    EXPECT_EQ(network.open_sockets(), 0);
    EXPECT_TRUE(network.sent().empty());

    network.fail_timeout(std::nullopt);
    network.fail_send(platform::PlatformError{"no route"});
    // The first of these samples opens the socket and logs that. The 1000 failed sends then keep
    // it and add one error line between them.
    send(1000);
    network.fail_send(std::nullopt);
    send(3);
    network.fail_send(platform::PlatformError{"no route"});
    // A successful send ended the earlier failure, so this single one counts as new and is logged
    // again. The recovery line after it uses the singular.
    send(1);
    network.fail_send(std::nullopt);
    send(2);
    EXPECT_EQ(lines(logs, "Failed to send OpenTrack data: "),
              std::vector<std::string>(2, "Failed to send OpenTrack data: no route"));
    EXPECT_EQ(lines(logs, "OpenTrack UDP sending again"),
              (std::vector<std::string>{"OpenTrack UDP sending again after 1000 failed sends",
                                        "OpenTrack UDP sending again after 1 failed send"}));
    // Only the successful sends count: three after the first failure and two after the second.
    EXPECT_EQ(network.sent().size(), 5U);
    // Five refused openings, five undone by the time-out and the one that lasted; failed sends do
    // not reopen.
    EXPECT_EQ(network.opens_tried(), 11);
    EXPECT_EQ(lines(logs, "OpenTrack UDP initialized").size(), 1U);
    // One failed initialization, one initialized line, two send failures and two recoveries.
    EXPECT_EQ(logs.records().size(), 6U);
    for (const auto& record : logs.records()) {
        EXPECT_EQ(record.level, record.message.starts_with("Failed") ? LogLevel::Error
                                                                      : LogLevel::Info);
    }
}

}  // namespace
}  // namespace luskoxr_native
