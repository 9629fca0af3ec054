#include "platform/local_stream_socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/socket_file.hpp"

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

TEST(SendStreamBytes, TellsAFullBufferFromAPeerGone) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    EXPECT_EQ(send_stream_bytes(ends[0], "abc"), 3U);
    const std::string block(64 * 1024, 'x');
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
        EXPECT_EQ(sent.error(), EPIPE);
    }
    ::close(ends[0]);
}

}  // namespace
}  // namespace platform
