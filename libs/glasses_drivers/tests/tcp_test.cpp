/*
 * Runs the connector from make_tcp_connector() against a real listening socket on loopback and
 * checks how reads and failed connects are reported. LoopbackPeer is the far end: a test connects
 * to its endpoint(), takes the other side of the connection with accept() and writes raw bytes
 * into it. Everything happens on one thread, so each connect has to finish before the peer
 * accepts.
 */
#include "glasses_drivers/tcp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#pragma GCC diagnostic pop

namespace glasses_drivers {
namespace {

// The real connector against a listener on loopback.
class LoopbackPeer {
  public:
    // Port 0 lets the system pick a free port, which endpoint() then reads back. The acceptor
    // listens as soon as it is built, so a connect can complete in the system's backlog before
    // accept() is called.
    LoopbackPeer()
        : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}
    [[nodiscard]] TcpEndpoint endpoint() const {
        return {"127.0.0.1", acceptor_.local_endpoint().port()};
    }
    asio::ip::tcp::socket accept() { return acceptor_.accept(); }

  private:
    // Must stay declared before acceptor_, which is built from it and has to be destroyed first.
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
};

TEST(TcpConnector, ReadsDataThenTimesOutThenSeesTheClose) {
    LoopbackPeer peer;
    auto connector = make_tcp_connector();
    auto stream = connector->connect(peer.endpoint(), std::chrono::milliseconds(2000));
    ASSERT_TRUE(stream) << stream.error().message;
    auto socket = peer.accept();
    const std::array<std::uint8_t, 3> sent{0x28, 0x36, 0x00};
    asio::write(socket, asio::buffer(sent));

    std::array<std::uint8_t, 16> buffer{};
    auto n = (*stream)->read(buffer, std::chrono::milliseconds(2000));
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 3U);
    EXPECT_EQ(buffer[1], 0x36);

    auto silent = (*stream)->read(buffer, std::chrono::milliseconds(50));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, IoErrorKind::TimedOut);

    // The stream stays usable after a time-out.
    asio::write(socket, asio::buffer(sent));
    n = (*stream)->read(buffer, std::chrono::milliseconds(2000));
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 3U);

    // An orderly close is not an error: read succeeds with 0 bytes, which is how a caller tells it
    // from TimedOut.
    socket.close();
    n = (*stream)->read(buffer, std::chrono::milliseconds(2000));
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 0U);
}

TEST(TcpConnector, DataThatIsThereWhenTheTimeOutEndsIsNotLost) {
    LoopbackPeer peer;
    auto connector = make_tcp_connector();
    auto stream = connector->connect(peer.endpoint(), std::chrono::milliseconds(2000));
    ASSERT_TRUE(stream) << stream.error().message;
    auto socket = peer.accept();
    const std::array<std::uint8_t, 3> sent{0x28, 0x36, 0x00};
    asio::write(socket, asio::buffer(sent));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the bytes arrive

    // No time to wait at all: the bytes already received are still handed out.
    std::array<std::uint8_t, 16> buffer{};
    auto n = (*stream)->read(buffer, std::chrono::milliseconds(0));
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 3U);
    EXPECT_EQ(buffer[1], 0x36);
}

TEST(TcpConnector, RefusedAndMalformedAddresses) {
    std::uint16_t closed_port = 0;
    {
        // Leaving the inner block closes the listener but keeps its port number, so the connect
        // below meets a port that nobody listens on.
        LoopbackPeer peer;
        closed_port = peer.endpoint().port;
    }
    auto connector = make_tcp_connector();
    auto refused = connector->connect({"127.0.0.1", closed_port}, std::chrono::milliseconds(2000));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, IoErrorKind::ConnectionRefused);
    auto malformed = connector->connect({"not an address", 1}, std::chrono::milliseconds(10));
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().kind, IoErrorKind::Other);
}

}  // namespace
}  // namespace glasses_drivers
