// Implements: TcpConnector over asio's TCP sockets, with time-outs on connect
// and on each read.
// asio's scheduler trips GCC's optimiser-time null check once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#pragma GCC diagnostic pop

#include <optional>

#include "glasses_drivers/tcp.hpp"

namespace glasses_drivers {
namespace {

IoError to_io_error(const asio::error_code& ec) {
    IoErrorKind kind = IoErrorKind::Other;
    if (ec == asio::error::eof) {
        kind = IoErrorKind::UnexpectedEof;
    } else if (ec == asio::error::timed_out) {
        kind = IoErrorKind::TimedOut;
    } else if (ec == asio::error::connection_refused) {
        kind = IoErrorKind::ConnectionRefused;
    } else if (ec == asio::error::interrupted) {
        kind = IoErrorKind::Interrupted;
    }
    return IoError{kind, ec.message()};
}

IoError timed_out(const char* what) {
    return IoError{IoErrorKind::TimedOut, what};
}

// Each stream runs its own io_context, one operation at a time, on the
// calling thread; a time-out cancels the operation and drains its handler so
// the socket stays usable.
class AsioStream final : public ByteStream {
  public:
    AsioStream() : socket_(context_) {}

    tl::expected<void, IoError> connect(const asio::ip::tcp::endpoint& endpoint,
                                        std::chrono::milliseconds timeout) {
        std::optional<asio::error_code> result;
        socket_.async_connect(endpoint, [&](const asio::error_code& ec) { result = ec; });
        if (!run(timeout, result)) {
            return tl::make_unexpected(timed_out("connection timed out"));
        }
        if (*result) {
            return tl::make_unexpected(to_io_error(*result));
        }
        return {};
    }

    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer,
                                            std::chrono::milliseconds timeout) override {
        if (buffer.empty()) {
            return std::size_t{0};
        }
        std::optional<asio::error_code> result;
        std::size_t received = 0;
        socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                [&](const asio::error_code& ec, std::size_t n) {
                                    result = ec;
                                    received = n;
                                });
        if (!run(timeout, result)) {
            return tl::make_unexpected(timed_out("read timed out"));
        }
        if (*result == asio::error::eof) {
            return std::size_t{0};
        }
        if (*result) {
            return tl::make_unexpected(to_io_error(*result));
        }
        return received;
    }

  private:
    bool run(std::chrono::milliseconds timeout, const std::optional<asio::error_code>& result) {
        context_.restart();
        context_.run_for(timeout);
        if (result) {
            return true;
        }
        asio::error_code ignored;
        socket_.cancel(ignored);
        context_.restart();
        context_.run();
        // The operation may have completed just as the time ran out; its
        // bytes are then already taken from the socket and must not be lost.
        return result && *result != asio::error::operation_aborted;
    }

    asio::io_context context_;
    asio::ip::tcp::socket socket_;
};

class AsioConnector final : public TcpConnector {
  public:
    tl::expected<ByteStreamPtr, IoError> connect(const TcpEndpoint& endpoint,
                                                 std::chrono::milliseconds timeout) override {
        asio::error_code ec;
        const asio::ip::address address = asio::ip::make_address(endpoint.host, ec);
        if (ec) {
            return tl::make_unexpected(IoError{IoErrorKind::Other, ec.message()});
        }
        auto stream = std::make_unique<AsioStream>();
        auto connected = stream->connect(asio::ip::tcp::endpoint(address, endpoint.port), timeout);
        if (!connected) {
            return tl::make_unexpected(connected.error());
        }
        return stream;
    }
};

}  // namespace

std::unique_ptr<TcpConnector> make_tcp_connector() {
    return std::make_unique<AsioConnector>();
}

}  // namespace glasses_drivers
