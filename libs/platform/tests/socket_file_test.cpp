#include "platform/socket_file.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Binds (and optionally listens on) a SOCK_SEQPACKET socket at `path`; closing
// it without unlinking leaves the dead socket file a crashed server leaves.
int bound_socket(const fs::path& path, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
}

class SocketFile : public ::testing::Test {
  protected:
    fs::path path() const { return folder_ / "test.sock"; }
    test_support::TempFolder temp_;
    fs::path folder_ = temp_.path();
};

TEST_F(SocketFile, NothingThereIsFine) {
    EXPECT_EQ(remove_socket_if_stale(path()), StaleSocket::Absent);
}

TEST_F(SocketFile, DeadSocketIsRemoved) {
    ::close(bound_socket(path(), false));
    ASSERT_TRUE(fs::is_socket(path()));
    EXPECT_EQ(remove_socket_if_stale(path()), StaleSocket::Removed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
}

TEST_F(SocketFile, LiveListenerIsKept) {
    int listener = bound_socket(path(), true);
    auto result = remove_socket_if_stale(path());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("already listening"), std::string::npos)
        << result.error().message;
    EXPECT_TRUE(fs::is_socket(path()));
    ::close(listener);
}

TEST_F(SocketFile, OtherFilesAreKept) {
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"regular file",
         [](const fs::path& p) {
             std::FILE* f = std::fopen(p.c_str(), "w");
             std::fputs("data", f);
             std::fclose(f);
         }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"symbolic link to a socket",
         [](const fs::path& p) {
             ::close(bound_socket(p.parent_path() / "real.sock", false));
             fs::create_symlink(p.parent_path() / "real.sock", p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path());
        c.make(path());
        auto result = remove_socket_if_stale(path());
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find("is not a socket"), std::string::npos)
            << result.error().message;
        EXPECT_TRUE(fs::exists(fs::symlink_status(path())));
    }
}

TEST_F(SocketFile, ParentThatIsAFileIsAnError) {
    std::FILE* f = std::fopen((folder_ / "plain").c_str(), "w");
    std::fclose(f);
    EXPECT_FALSE(remove_socket_if_stale(folder_ / "plain" / "test.sock"));
}

}  // namespace
}  // namespace platform
