// Implements: a UDP receiver on loopback.
#include "platform/fake/loopback_udp_receiver.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace platform::fake {

namespace {

// Both address kinds hold the port in network byte order, hence ntohs. Any family other than
// AF_INET is read as IPv6.
std::uint16_t port_of(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                     : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

// The zeroed address leaves the port at 0, which makes bind choose a free one; getsockname then
// overwrites the address with the real port for port_of.
LoopbackUdpReceiver::LoopbackUdpReceiver(IpFamily family) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == IpFamily::V4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    }
    fd_ = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws does not get its destructor run, so the descriptor must be
        // closed here.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw std::runtime_error("no loopback UDP receiver");
    }
    port_ = port_of(address);
}

LoopbackUdpReceiver::~LoopbackUdpReceiver() {
    ::close(fd_);
}

// Returns nothing on a timeout and also when poll or the read fails. A negative timeout makes poll
// wait without limit.
std::optional<LoopbackUdpReceiver::Datagram> LoopbackUdpReceiver::receive(
    std::chrono::milliseconds timeout) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
        return std::nullopt;
    }
    // Longer datagrams are cut to 2048 bytes, and the rest is lost.
    std::array<std::byte, 2048> buffer{};
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    // Zero is not an error: an empty datagram is returned with no bytes and its sender's port.
    if (n < 0) {
        return std::nullopt;
    }
    return Datagram{{buffer.begin(), buffer.begin() + n}, port_of(from)};
}

}  // namespace platform::fake
