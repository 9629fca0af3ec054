#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/udp_socket.hpp"

namespace platform::fake {

/// A real UDP socket bound to the loopback address of a family on a port
/// the system chose, for tests that check what a sender put on the wire.
class LoopbackUdpReceiver {
  public:
    struct Datagram {
        std::vector<std::byte> bytes;
        std::uint16_t source_port = 0;
    };

    explicit LoopbackUdpReceiver(IpFamily family = IpFamily::V4);
    ~LoopbackUdpReceiver();
    LoopbackUdpReceiver(const LoopbackUdpReceiver&) = delete;
    LoopbackUdpReceiver& operator=(const LoopbackUdpReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    /// The next datagram; absent when none comes within `timeout`.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace platform::fake
