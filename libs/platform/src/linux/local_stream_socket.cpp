// Implements: client connections to Unix-domain stream sockets with a peer
// check. Lacks: named pipes.
#include "platform/local_stream_socket.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/socket_file.hpp"
#include "unix_socket.hpp"

namespace platform {

PeerPolicy same_user_or_root() {
    return [own = ::geteuid()](std::uint32_t uid) { return uid == own || uid == 0; };
}

tl::expected<OwnedFd, int> connect_local_stream(const std::string& path,
                                                const PeerPolicy& allowed) {
    auto address = linux_os::unix_address(path);
    if (!address) {
        return tl::make_unexpected(path.size() > kMaxSocketPathBytes ? ENAMETOOLONG : EINVAL);
    }
    linux_os::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return tl::make_unexpected(errno);
    }
    // A local connect completes at once or fails at once; a full backlog
    // gives EAGAIN rather than a wait.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) !=
        0) {
        return tl::make_unexpected(errno);
    }
    auto uid = linux_os::peer_uid(fd.get());
    if (!uid) {
        return tl::make_unexpected(uid.error());
    }
    if (!allowed(*uid)) {
        return tl::make_unexpected(EACCES);
    }
    return fd;
}

tl::expected<std::size_t, int> send_stream_bytes(int fd, std::string_view bytes) {
    while (true) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent);
        }
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            return 0;
        }
        if (code != EINTR) {
            return tl::make_unexpected(code);
        }
    }
}

}  // namespace platform
