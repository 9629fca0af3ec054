#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/udp_socket.hpp"

namespace platform::fake {

/// Sockets that deliver nowhere: every datagram is recorded, and opening,
/// the send time-out or sending fail on request (still recorded as tried).
/// Each socket gets a local port of its own. Thread-safe; sockets may
/// outlive the network.
class FakeUdpNetwork {
  public:
    struct Datagram {
        std::uint16_t local_port = 0;
        UdpEndpoint target;
        std::vector<std::byte> bytes;
    };

    FakeUdpNetwork();

    /// Every later open, set_send_timeout or send_to fails with the error
    /// (none again after nullopt).
    void fail_open(std::optional<PlatformError> error);
    void fail_timeout(std::optional<PlatformError> error);
    void fail_send(std::optional<PlatformError> error);

    UdpSocketOpener opener();

    /// The datagrams sent successfully, in order.
    std::vector<Datagram> sent() const;
    /// How many opens were tried, and how many sockets are open now.
    int opens_tried() const;
    int open_sockets() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::fake
