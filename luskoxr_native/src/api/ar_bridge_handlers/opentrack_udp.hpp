#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "api/ar_bridge_handlers/failure_run.hpp"
#include "api/records/udp_config.hpp"
#include "ar_bridge/quat.hpp"
#include "platform/udp_socket.hpp"

// The OpenTrack output: one UDP datagram of OpenTrack's input format per
// orientation sample. Only the bridge loop that owns a sender touches it.

namespace luskoxr_native {

inline constexpr std::string_view kOpenTrackLogTarget =
    "luskoxr_native::api::ar_bridge_handlers::opentrack_udp";

inline constexpr std::string_view kInvalidOpenTrackHost = "Invalid OpenTrack host";
/// Port 0 names no receiver: every send to it fails.
inline constexpr std::string_view kInvalidOpenTrackPort = "Invalid OpenTrack port";

struct OpenTrackSender {
    UdpConfig config;
    /// `config.host` read as an address literal, with `config.port`.
    platform::UdpEndpoint target;
    /// Absent until a sample sets it up; opened in the target's family.
    std::unique_ptr<platform::UdpSocket> socket;
    platform::UdpSocketOpener open_socket;
    FailureRun set_up_failures;
    FailureRun send_failures;
};

/// Yaw, pitch and roll in degrees, single precision.
struct OpenTrackAngles {
    float yaw = 0.0F;
    float pitch = 0.0F;
    float roll = 0.0F;
};

/// The intrinsic Y-X-Z angles of `q` in degrees, each inverted and then
/// enabled by `config` (a disabled angle is +0.0).
[[nodiscard]] OpenTrackAngles opentrack_angles(const ar_bridge::Quat& q, const UdpConfig& config);

/// x, y, z (0.0 each), yaw, pitch, roll as little-endian f64.
[[nodiscard]] std::array<std::byte, 48> opentrack_datagram(const OpenTrackAngles& angles);

/// The address a configuration sends to: kInvalidOpenTrackHost when the
/// host is not a numeric IPv4 or IPv6 address, kInvalidOpenTrackPort for
/// port 0.
[[nodiscard]] tl::expected<platform::UdpEndpoint, std::string> opentrack_target(
    const UdpConfig& config);

/// A sender without a socket; the errors of opentrack_target. Nothing is
/// sent or logged.
[[nodiscard]] tl::expected<OpenTrackSender, std::string> create_opentrack_sender(
    const UdpConfig& config, platform::UdpSocketOpener open_socket);

/// Takes the new configuration and target, keeping the socket (and its
/// port) unless the address family changed. A bad host or port changes
/// nothing.
[[nodiscard]] tl::expected<void, std::string> opentrack_update_config(OpenTrackSender& sender,
                                                                      const UdpConfig& config);

/// Sends the sample, first setting up the socket when there is none. A
/// failed set-up is tried again at the next sample. Failures are dropped
/// and logged once per run: the first failed set-up of a run (its end shows
/// as "OpenTrack UDP initialized"), and the first failed send of a run and
/// the first send after it ("OpenTrack UDP sending again after N failed
/// sends"). A send waits at most 100 ms.
void opentrack_send(OpenTrackSender& sender, const ar_bridge::Quat& orientation);

}  // namespace luskoxr_native
