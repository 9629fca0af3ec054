// Implements: UDP sockets and numeric addresses over POSIX sockets.
#include "platform/udp_socket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "linux/os_error.hpp"

namespace platform {

namespace {

int address_family(IpFamily family) {
    return family == IpFamily::V4 ? AF_INET : AF_INET6;
}

/// The endpoint as a socket address, with its length.
std::pair<sockaddr_storage, socklen_t> socket_address(const UdpEndpoint& endpoint) {
    sockaddr_storage storage{};
    if (endpoint.family == IpFamily::V4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(endpoint.port);
        // The address bytes are already in network order, so only the port is converted. IPv4 uses
        // the first 4 bytes of the array, IPv6 all 16.
        std::memcpy(&v4.sin_addr, endpoint.address.data(), 4);
        return {storage, sizeof(sockaddr_in)};
    }
    // The scope and flow fields stay 0 from the initialisation, as an endpoint carries neither.
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(endpoint.port);
    std::memcpy(&v6.sin6_addr, endpoint.address.data(), 16);
    return {storage, sizeof(sockaddr_in6)};
}

// Call it straight after the failing call, before anything else can change errno. The error
// carries the text only, not the code.
tl::unexpected<PlatformError> errno_failure() {
    return linux_os::failure(linux_os::os_error_text(errno));
}

// Owns the descriptor from construction on; copies are forbidden because each would close the same
// number.
class PosixUdpSocket final : public UdpSocket {
  public:
    explicit PosixUdpSocket(int fd) : fd_(fd) {}
    ~PosixUdpSocket() override { ::close(fd_); }
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    tl::expected<void, PlatformError> set_send_timeout(std::chrono::milliseconds timeout) override {
        // Splits the timeout for timeval: 1500 ms is 1500000 microseconds, so 1 second and 500000
        // microseconds. A timeout of 0 means no limit to the system.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        const timeval value{static_cast<time_t>(micros / 1'000'000),
                            static_cast<suseconds_t>(micros % 1'000'000)};
        if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) {
            return errno_failure();
        }
        return {};
    }

    tl::expected<void, PlatformError> send_to(std::span<const std::byte> datagram,
                                              const UdpEndpoint& target) override {
        const auto [address, length] = socket_address(target);
        const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), length);
        // A datagram is sent whole or not at all, so the count needs no check against the size.
        if (sent < 0) {
            return errno_failure();
        }
        return {};
    }

    // Asks the kernel, because open_udp_socket binds to port 0 and the real number is known only
    // after that.
    tl::expected<std::uint16_t, PlatformError> local_port() override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return errno_failure();
        }
        return ntohs(address.ss_family == AF_INET
                         ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                         : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }

  private:
    int fd_;
};

}  // namespace

std::string UdpEndpoint::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address_family(family), address.data(), text, sizeof text);
    return family == IpFamily::V4 ? fmt::format("{}:{}", text, port)
                                  : fmt::format("[{}]:{}", text, port);
}

// Takes numeric addresses only and looks up no names, so "localhost" gives nothing. IPv4 is tried
// first: "::1" fails there and is then read as IPv6.
std::optional<UdpEndpoint> parse_udp_endpoint(std::string_view host, std::uint16_t port) {
    // inet_pton needs a terminated text; one with a NUL inside is no address.
    const std::string text(host);
    if (text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
        UdpEndpoint endpoint{family, {}, port};
        if (::inet_pton(address_family(family), text.c_str(), endpoint.address.data()) == 1) {
            return endpoint;
        }
    }
    return std::nullopt;
}

tl::expected<std::unique_ptr<UdpSocket>, PlatformError> open_udp_socket(IpFamily family) {
    const int fd = ::socket(address_family(family), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno_failure();
    }
    // Owned at once, so a failed bind closes the descriptor; the error text is built before that
    // close can change errno.
    auto socket = std::make_unique<PosixUdpSocket>(fd);
    // An address of zeros with port 0 binds to all local addresses and lets the kernel choose a
    // free port.
    const auto [any, length] = socket_address(UdpEndpoint{family, {}, 0});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), length) != 0) {
        return errno_failure();
    }
    return socket;
}

}  // namespace platform
