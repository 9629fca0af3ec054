// Implements: stale-socket removal for Unix-domain SOCK_SEQPACKET servers.
// Lacks: named pipes.
#include "platform/socket_file.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "os_error.hpp"
#include "unix_socket.hpp"

namespace platform {

using linux_os::failure;
using linux_os::os_error_text;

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
    auto address = linux_os::unix_address(text);
    if (!address) {
        return tl::make_unexpected(std::move(address.error()));
    }

    // Non-blocking, so a listener with a full backlog answers at once instead
    // of holding the probe.
    auto probe = linux_os::unix_socket(SOCK_SEQPACKET | SOCK_NONBLOCK);
    if (!probe) {
        return tl::make_unexpected(std::move(probe.error()));
    }
    if (::connect(probe->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) ==
        0) {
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
