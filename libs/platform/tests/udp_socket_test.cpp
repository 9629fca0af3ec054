#include "platform/udp_socket.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/loopback_udp_receiver.hpp"

namespace platform {
namespace {

TEST(UdpEndpoint, OnlyNumericAddressesParse) {
    struct Case {
        std::string host;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:4242"},
        {"0.0.0.0", "0.0.0.0:4242"},
        {"255.255.255.255", "255.255.255.255:4242"},
        {"::1", "[::1]:4242"},
        {"fe80::0:1", "[fe80::1]:4242"},
        {"::ffff:127.0.0.1", "[::ffff:127.0.0.1]:4242"},
        {"localhost", std::nullopt},
        {"127.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"300.1.1.1", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"[::1]", std::nullopt},
        {"::1%lo", std::nullopt},
        {" 127.0.0.1", std::nullopt},
        {std::string("127.0.0.1\0x", 11), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto endpoint = parse_udp_endpoint(c.host, 4242);
        ASSERT_EQ(endpoint.has_value(), c.text.has_value());
        if (endpoint) {
            EXPECT_EQ(endpoint->to_string(), *c.text);
        }
    }
}

TEST(UdpSocket, SendsToALoopbackReceiverOfItsFamilyFromItsLocalPort) {
    for (const auto& [family, host] :
         {std::pair{IpFamily::V4, "127.0.0.1"}, std::pair{IpFamily::V6, "::1"}}) {
        SCOPED_TRACE(host);
        fake::LoopbackUdpReceiver receiver(family);
        auto socket = open_udp_socket(family);
        ASSERT_TRUE(socket.has_value()) << socket.error().message;
        ASSERT_TRUE((*socket)->set_send_timeout(std::chrono::milliseconds(100)).has_value());
        const auto port = (*socket)->local_port();
        ASSERT_TRUE(port.has_value());
        EXPECT_NE(*port, 0);
        const std::string datagram = "head";
        ASSERT_TRUE((*socket)
                        ->send_to(std::as_bytes(std::span(datagram)),
                                  *parse_udp_endpoint(host, receiver.port()))
                        .has_value());
        const auto received = receiver.receive();
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->bytes, std::vector(std::as_bytes(std::span(datagram)).begin(),
                                               std::as_bytes(std::span(datagram)).end()));
        EXPECT_EQ(received->source_port, *port);
    }
}

TEST(UdpSocket, ASendToTheOtherFamilyFailsWithTheSystemsText) {
    auto socket = open_udp_socket(IpFamily::V4);
    ASSERT_TRUE(socket.has_value());
    const std::string datagram = "x";
    const auto sent =
        (*socket)->send_to(std::as_bytes(std::span(datagram)), *parse_udp_endpoint("::1", 9));
    ASSERT_FALSE(sent.has_value());
    EXPECT_FALSE(sent.error().message.empty());
}

}  // namespace
}  // namespace platform
