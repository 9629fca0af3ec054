#include "platform/local_stream_socket.hpp"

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

}  // namespace
}  // namespace platform
