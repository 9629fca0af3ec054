#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

enum class IpFamily : std::uint8_t { V4, V6 };

/// An IPv4 or IPv6 address with a port.
struct UdpEndpoint {
    IpFamily family = IpFamily::V4;
    /// Network byte order; the first 4 bytes for IPv4.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    /// "127.0.0.1:4242", or "[::1]:4242" for IPv6.
    std::string to_string() const;

    bool operator==(const UdpEndpoint&) const = default;
};

/// A numeric address literal with `port`, by inet_pton's rules: IPv4 in four
/// decimal parts ("127.1", octal and hex parts refused), IPv6 in its text
/// form without brackets or zone. Names are never looked up; anything else
/// is absent.
[[nodiscard]] std::optional<UdpEndpoint> parse_udp_endpoint(std::string_view host,
                                                            std::uint16_t port);

/// A datagram socket bound to the any address of its family on a port the
/// system chose. Used by one thread at a time; closed when destroyed.
class UdpSocket {
  public:
    virtual ~UdpSocket() = default;

    /// How long a send may wait for room before it fails.
    [[nodiscard]] virtual tl::expected<void, PlatformError> set_send_timeout(
        std::chrono::milliseconds timeout) = 0;
    /// Sends one datagram; the error carries the system's text.
    [[nodiscard]] virtual tl::expected<void, PlatformError> send_to(
        std::span<const std::byte> datagram, const UdpEndpoint& target) = 0;
    [[nodiscard]] virtual tl::expected<std::uint16_t, PlatformError> local_port() = 0;
};

/// Opens a socket in a family (production: open_udp_socket).
using UdpSocketOpener =
    std::function<tl::expected<std::unique_ptr<UdpSocket>, PlatformError>(IpFamily family)>;

/// A POSIX socket bound to "0.0.0.0:0" or "[::]:0"; the error carries the
/// system's text.
[[nodiscard]] tl::expected<std::unique_ptr<UdpSocket>, PlatformError> open_udp_socket(
    IpFamily family);

}  // namespace platform
