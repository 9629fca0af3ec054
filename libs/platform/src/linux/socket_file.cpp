// Implements: stale-socket removal for Unix-domain SOCK_SEQPACKET servers.
// Lacks: named pipes.
#include "platform/socket_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "os_error.hpp"

namespace platform {
namespace {

using linux_os::failure;
using linux_os::os_error_text;

static_assert(kMaxSocketPathBytes == sizeof(sockaddr_un::sun_path) - 1);

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

tl::expected<StaleSocket, PlatformError> remove_socket_if_stale(const std::filesystem::path& path) {
    const std::string& text = path.native();
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT) {
            return StaleSocket::Absent;
        }
        return failure(fmt::format("Cannot inspect socket {}: {}", text, os_error_text(code)));
    }
    if (!S_ISSOCK(info.st_mode)) {
        return failure(fmt::format("{} exists and is not a socket", text));
    }
    if (text.size() > kMaxSocketPathBytes) {
        return failure(fmt::format("Socket path {} is too long", text));
    }

    // Non-blocking, so a listener with a full backlog answers at once instead
    // of holding the probe.
    Fd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) {
        const int code = errno;
        return failure(fmt::format("Cannot create socket: {}", os_error_text(code)));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return failure(fmt::format("A server is already listening at {}", text));
    }
    const int code = errno;
    if (code != ECONNREFUSED) {
        // EAGAIN (busy listener), EPROTOTYPE (a listener of another kind),
        // EACCES and the rest: not provably dead, so it stays.
        return failure(fmt::format("Socket {} may still be in use: {}", text, os_error_text(code)));
    }
    if (::unlink(text.c_str()) != 0) {
        const int unlink_code = errno;
        return failure(
            fmt::format("Cannot remove socket {}: {}", text, os_error_text(unlink_code)));
    }
    return StaleSocket::Removed;
}

}  // namespace platform
