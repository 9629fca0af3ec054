#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "glasses_drivers/glasses_error.hpp"

namespace glasses_drivers {

/// A connected byte stream; destroying it closes the connection.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    /// One receive of at most `buffer.size()` bytes, waiting at most
    /// `timeout`. Returns the bytes received, 0 when the peer closed the
    /// stream; a time-out is IoError of kind TimedOut.
    [[nodiscard]] virtual tl::expected<std::size_t, IoError> read(
        std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
};

using ByteStreamPtr = std::unique_ptr<ByteStream>;

struct TcpEndpoint {
    std::string host;  ///< a numeric IPv4 or IPv6 address
    std::uint16_t port = 0;
    bool operator==(const TcpEndpoint&) const = default;
};

/// Opens TCP connections.
class TcpConnector {
  public:
    virtual ~TcpConnector() = default;
    TcpConnector() = default;
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    [[nodiscard]] virtual tl::expected<ByteStreamPtr, IoError> connect(
        const TcpEndpoint& endpoint, std::chrono::milliseconds timeout) = 0;
};

/// Real sockets.
[[nodiscard]] std::unique_ptr<TcpConnector> make_tcp_connector();

}  // namespace glasses_drivers
