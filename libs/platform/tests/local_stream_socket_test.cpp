/*
 * Checks client connections to a local stream socket and the sending of bytes over one. A
 * connection is made only with a rule for which user the peer may be, and it closes with its
 * owner. Failures come back as plain errno values, while a full send buffer is reported as zero
 * bytes taken.
 */
#include "platform/local_stream_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/socket_file.hpp"
#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

TEST(SameUserOrRoot, AllowsThisUserAndRootOnly) {
    const auto allowed = same_user_or_root();
    const std::uint32_t own = ::geteuid();
    EXPECT_TRUE(allowed(own));
    EXPECT_TRUE(allowed(0));
    EXPECT_FALSE(allowed(own + 1));
}

TEST(ConnectLocalStream, FailsAtOnceWithTheErrnoOfTheCause) {
    // With its slash the second path is kMaxSocketPathBytes + 1 bytes long, one more than a socket
    // address may hold.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"/nonexistent-folder/driver", ENOENT},
        {"/" + std::string(kMaxSocketPathBytes, 'x'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto fd = connect_local_stream(c.path, same_user_or_root());
        ASSERT_FALSE(fd.has_value());
        EXPECT_EQ(fd.error(), c.error);
    }
}

TEST(ConnectLocalStream, TheConnectionIsClosedWithItsOwner) {
    test_support::TempFolder folder;
    const std::string path = (folder.path() / "listener").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field; the address was zeroed, so a terminator always
    // remains.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // No accept is needed, since the kernel completes a connection into the listener's backlog.
    ASSERT_EQ(::listen(listener, 1), 0);

    int descriptor = -1;
    {
        auto connected = connect_local_stream(path, same_user_or_root());
        ASSERT_TRUE(connected.has_value()) << connected.error();
        // The bare number is kept so that it can be probed after its owner is gone.
        descriptor = connected->get();
        EXPECT_NE(::fcntl(descriptor, F_GETFD), -1);
    }
    // Nothing opens a descriptor in between, so the number cannot have been reused.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1) << "dropping the owner closes the connection";
    ::close(listener);
}

TEST(SendStreamBytes, TellsAFullBufferFromAPeerGone) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_EQ(send_stream_bytes(ends[0], "abc"), 3U);
    const std::string block(64 * 1024, 'x');
    // Starts above zero so that the loop is entered. Sends may be partial and the loop goes on
    // until one takes nothing; at most 1000 blocks of 64 KiB are tried.
    std::size_t taken = 1;
    for (int i = 0; i < 1000 && taken > 0; ++i) {
        auto sent = send_stream_bytes(ends[0], block);
        ASSERT_TRUE(sent.has_value()) << sent.error();
        taken = *sent;
    }
    EXPECT_EQ(taken, 0U) << "a full buffer takes nothing and is no failure";
    ::close(ends[1]);
    // Again and again the same failure, and no SIGPIPE ends the test.
    for (int i = 0; i < 3; ++i) {
        auto sent = send_stream_bytes(ends[0], "abc");
        ASSERT_FALSE(sent.has_value());
        // The peer's end is closed, so the error must be EPIPE rather than the zero of a full
        // buffer.
        EXPECT_EQ(sent.error(), EPIPE);
    }
    ::close(ends[0]);
}

}  // namespace
}  // namespace platform
