/*
 * Turns each orientation sample into yaw, pitch and roll, packs them into one datagram and sends
 * it to the configured endpoint. Creating and updating a sender both pass the configuration
 * through opentrack_target first, so only a parsed address with a nonzero port is stored. No
 * socket exists until opentrack_send needs one; it then stays in the sender until an update
 * changes the address family. Set-up and sending count their failures separately, so each has its
 * own log run.
 */
#include "api/ar_bridge_handlers/opentrack_udp.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common_skf/log.hpp"

namespace luskoxr_native {

namespace {

constexpr float kDegreesPerRadian = 57.29578F;  // 180/π in single precision
// 16 times the single-precision epsilon: below it pitch is at ±90°.
constexpr float kGimbalLimit = 1.9073486e-6F;
constexpr auto kSendTimeout = std::chrono::milliseconds(100);

float adjusted(float radians, bool invert, bool enable) {
    const float degrees = radians * kDegreesPerRadian;
    if (!enable) {
        return 0.0F;
    }
    return invert ? -degrees : degrees;
}

// Opening the socket and setting its timeout share one run, so only the first error is logged,
// even if a later attempt fails for the other reason.
void set_up_failed(OpenTrackSender& sender, const platform::PlatformError& error) {
    if (sender.set_up_failures.fail()) {
        common_skf::log_error(kOpenTrackLogTarget, "Failed to initialize OpenTrack UDP: {}",
                              error.message);
    }
}

bool set_up_socket(OpenTrackSender& sender) {
    auto opened = sender.open_socket(sender.target.family);
    if (!opened) {
        set_up_failed(sender, opened.error());
        return false;
    }
    // The socket is still local here: if the timeout cannot be set it is destroyed on return, and
    // sender.socket stays null, so the next sample starts over.
    if (auto timeout = (*opened)->set_send_timeout(kSendTimeout); !timeout) {
        set_up_failed(sender, timeout.error());
        return false;
    }
    sender.socket = std::move(*opened);
    (void)sender.set_up_failures.succeed();
    common_skf::log_info(kOpenTrackLogTarget, "OpenTrack UDP initialized, target: {}",
                         sender.target.to_string());
    return true;
}

}  // namespace

OpenTrackAngles opentrack_angles(const ar_bridge::Quat& q, const UdpConfig& config) {
    // The rotation matrix entries the decomposition of Ry·Rx·Rz reads.
    const float m00 = 1.0F - 2.0F * (q.y * q.y + q.z * q.z);
    const float m02 = 2.0F * (q.x * q.z + q.w * q.y);
    const float m10 = 2.0F * (q.x * q.y + q.w * q.z);
    const float m11 = 1.0F - 2.0F * (q.x * q.x + q.z * q.z);
    const float m12 = 2.0F * (q.y * q.z - q.w * q.x);
    const float m20 = 2.0F * (q.x * q.z - q.w * q.y);
    const float m22 = 1.0F - 2.0F * (q.x * q.x + q.y * q.y);
    // This is the cosine of pitch, never negative, which keeps pitch within ±90°.
    const float c = std::sqrt(m10 * m10 + m11 * m11);
    const float pitch = std::atan2(-m12, c);
    float yaw = 0.0F;
    float roll = 0.0F;
    if (c > kGimbalLimit) {
        yaw = std::atan2(m02, m22);
        roll = std::atan2(m10, m11);
    } else {
        // At the limit yaw and roll turn about the same axis and the entries used above are all
        // near zero, so the whole turn goes to yaw and roll stays 0.
        yaw = std::atan2(-m20, m00);
    }
    return {adjusted(yaw, config.invert_yaw, config.enable_yaw),
            adjusted(pitch, config.invert_pitch, config.enable_pitch),
            adjusted(roll, config.invert_roll, config.enable_roll)};
}

std::array<std::byte, 48> opentrack_datagram(const OpenTrackAngles& angles) {
    const double values[6] = {0.0, 0.0, 0.0, angles.yaw, angles.pitch, angles.roll};
    std::array<std::byte, 48> datagram{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Shifting the bits out makes the order independent of the host. A yaw of 90.0 is
        // 0x4056800000000000, so bytes 24 to 31 become 00 00 00 00 00 80 56 40.
        const auto bits = std::bit_cast<std::uint64_t>(values[i]);
        for (std::size_t b = 0; b < 8; ++b) {
            datagram[i * 8 + b] = static_cast<std::byte>((bits >> (8 * b)) & 0xFFU);
        }
    }
    return datagram;
}

tl::expected<platform::UdpEndpoint, std::string> opentrack_target(const UdpConfig& config) {
    auto target = platform::parse_udp_endpoint(config.host, config.port);
    if (!target) {
        // The parser's own error is replaced by the fixed text. A bad host together with port 0 is
        // reported as a bad host.
        return tl::make_unexpected(std::string(kInvalidOpenTrackHost));
    }
    if (target->port == 0) {
        return tl::make_unexpected(std::string(kInvalidOpenTrackPort));
    }
    return *target;
}

tl::expected<OpenTrackSender, std::string> create_opentrack_sender(
    const UdpConfig& config, platform::UdpSocketOpener open_socket) {
    auto target = opentrack_target(config);
    if (!target) {
        return tl::make_unexpected(std::move(target.error()));
    }
    return OpenTrackSender{config, *target, nullptr, std::move(open_socket), {}, {}};
}

tl::expected<void, std::string> opentrack_update_config(OpenTrackSender& sender,
                                                        const UdpConfig& config) {
    auto target = opentrack_target(config);
    if (!target) {
        return tl::make_unexpected(std::move(target.error()));
    }
    // A socket of one family cannot reach the other: the next sample opens
    // one in the new family.
    if (target->family != sender.target.family) {
        sender.socket.reset();
    }
    sender.config = config;
    // The target is passed with each send, so a kept socket reaches the new address from the next
    // sample on.
    sender.target = *target;
    common_skf::log_info(kOpenTrackLogTarget, "OpenTrack UDP config updated, target: {}",
                         sender.target.to_string());
    return {};
}

void opentrack_send(OpenTrackSender& sender, const ar_bridge::Quat& orientation) {
    if (!sender.socket && !set_up_socket(sender)) {
        return;
    }
    const auto datagram = opentrack_datagram(opentrack_angles(orientation, sender.config));
    auto sent = sender.socket->send_to(datagram, sender.target);
    if (!sent) {
        if (sender.send_failures.fail()) {
            common_skf::log_error(kOpenTrackLogTarget, "Failed to send OpenTrack data: {}",
                                  sent.error().message);
        }
        // The socket is kept, so the next sample tries again on the same one.
        return;
    }
    if (const std::uint64_t failed = sender.send_failures.succeed(); failed > 0) {
        common_skf::log_info(kOpenTrackLogTarget, "OpenTrack UDP sending again after {} failed {}",
                             failed, failed == 1 ? "send" : "sends");
    }
}

}  // namespace luskoxr_native
