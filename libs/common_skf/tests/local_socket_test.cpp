/*
 * Covers where the local socket lives and when a leftover socket file may be deleted. The name
 * comes from the runtime folder or, without one, from a private folder under the temp root.
 * Removal is tried on four states of that path: no file, a dead socket, a live listener and an
 * ordinary file. Only the dead socket is deleted and reported; the last two are errors that leave
 * the file in place.
 */
#include "common_skf/local_socket.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/generic/seq_packet_protocol.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>

#include "common_skf/captured_lines.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;

// Builds the folders from a fake environment, so the tests do not depend on the real one. An empty
// runtime_dir leaves XDG_RUNTIME_DIR unset, which leads to the fallback under temp_root.
platform::AppDataFolders runtime_in(const std::string& runtime_dir, fs::path temp_root = "/tmp") {
    std::map<std::string, std::string> variables;
    if (!runtime_dir.empty()) {
        variables["XDG_RUNTIME_DIR"] = runtime_dir;
    }
    return platform::AppDataFolders(platform::fake::fake_environment(std::move(variables)),
                                    std::move(temp_root));
}

TEST(LocalSocketName, IsInTheRuntimeFolder) {
    EXPECT_EQ(local_socket_name(runtime_in("/run/user/1000")), "/run/user/1000/luskoxr.sock");
}

TEST(LocalSocketName, FallsBackToAPrivateTempFolder) {
    test_support::TempFolder temp;
    auto name = local_socket_name(runtime_in("", temp.path()));
    ASSERT_TRUE(name) << name.error();
    const fs::path folder = fs::path(*name).parent_path();
    EXPECT_EQ(fs::path(*name).filename(), "luskoxr.sock");
    EXPECT_TRUE(folder.filename().string().starts_with("luskoxr-"));
    // The folder must be open to its owner alone, mode 0700, with no bits for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST(LocalSocketName, PathLongerThanASocketAddressIsAnError) {
    // "/" + 94 + "/luskoxr.sock" is 108 bytes: one too many.
    const std::string just_fits = "/" + std::string(93, 'r');
    const std::string too_long = "/" + std::string(94, 'r');
    // 1 + 93 + 13 = 107 bytes, which leaves one of the 108 bytes of a Linux socket address for the
    // terminating null. The folder does not exist, so the name is formed without touching it.
    EXPECT_EQ(local_socket_name(runtime_in(just_fits))->size(), 107U);
    auto name = local_socket_name(runtime_in(too_long));
    ASSERT_FALSE(name);
    EXPECT_NE(name.error().find("longer than a socket address holds"), std::string::npos);
}

TEST(RemoveStaleSocket, NoFileIsSilentSuccess) {
    test_support::TempFolder runtime;
    CapturedLines lines;
    EXPECT_TRUE(remove_stale_socket(runtime_in(runtime.path().string())));
    EXPECT_TRUE(lines.out().empty());
}

// A listener of the server's kind (a local sequenced-packet socket) at `path`.
asio::basic_socket_acceptor<asio::generic::seq_packet_protocol> listener_at(asio::io_context& io,
                                                                            const fs::path& path) {
    // This constructor opens, binds and listens in one step, so the socket file exists on return.
    // The stream endpoint only supplies the address; the acceptor's protocol sets the socket type.
    return {io, asio::generic::seq_packet_protocol::endpoint(
                    asio::local::stream_protocol::endpoint(path.string()))};
}

TEST(RemoveStaleSocket, DeadSocketIsRemovedAndReported) {
    test_support::TempFolder runtime;
    const fs::path path = runtime.path() / "luskoxr.sock";
    asio::io_context io;
    // Closed without unlinking: the file a crashed server leaves behind.
    listener_at(io, path).close();
    ASSERT_TRUE(fs::is_socket(path));
    CapturedLines lines;
    auto removed = remove_stale_socket(runtime_in(runtime.path().string()));
    ASSERT_TRUE(removed) << removed.error();
    // symlink_status looks at the path itself, so a dangling link left there would also count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Removed stale socket at " + path.string()});
}

TEST(RemoveStaleSocket, LiveListenerIsKept) {
    test_support::TempFolder runtime;
    const fs::path path = runtime.path() / "luskoxr.sock";
    asio::io_context io;
    // The listener has to stay in a named variable: a temporary would be closed at once and leave
    // a dead socket, as in the test before.
    auto listener = listener_at(io, path);
    CapturedLines lines;
    auto removed = remove_stale_socket(runtime_in(runtime.path().string()));
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("already listening"), std::string::npos) << removed.error();
    EXPECT_TRUE(fs::is_socket(path));
    EXPECT_TRUE(lines.out().empty());
}

TEST(RemoveStaleSocket, FileThatIsNotASocketIsKept) {
    test_support::TempFolder runtime;
    test_support::write_file(runtime.path() / "luskoxr.sock", "data");
    CapturedLines lines;
    auto removed = remove_stale_socket(runtime_in(runtime.path().string()));
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("not a socket"), std::string::npos) << removed.error();
    // The content is compared too, so a file that was deleted and created anew would not pass.
    EXPECT_EQ(test_support::read_file(runtime.path() / "luskoxr.sock"), "data");
    EXPECT_TRUE(lines.out().empty());
}

TEST(RemoveStaleSocket, NameErrorsAreReturned) {
    // A path too long for a socket address fails while the name is formed, and that error has to
    // come out of the removal as well.
    EXPECT_FALSE(remove_stale_socket(runtime_in("/" + std::string(200, 'r'))));
}

}  // namespace
}  // namespace common_skf
