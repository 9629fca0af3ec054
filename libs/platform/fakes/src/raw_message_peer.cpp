/*
 * Connects to a Unix socket that keeps message boundaries and sends raw messages over it. A
 * separate function tests whether another user may connect, by doing so in a forked child that has
 * switched to that user.
 */
#include "platform/fake/raw_message_peer.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform::fake {

namespace {
// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
tl::unexpected<PlatformError> failed() {
    const std::error_code code(errno, std::system_category());
    return tl::make_unexpected(PlatformError{code.message(), code});
}
}  // namespace

tl::expected<RawMessagePeer, PlatformError> RawMessagePeer::connect(const std::string& path) {
    sockaddr_un address{};
    // One byte must stay free for the terminating NUL, which the zeroed address supplies.
    if (path.size() >= sizeof(address.sun_path)) {
        return tl::make_unexpected(PlatformError{"path too long"});
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    RawMessagePeer peer(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (peer.fd_ < 0 ||
        ::connect(peer.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // The error is built before peer is destroyed, so closing its descriptor cannot disturb
        // errno.
        return failed();
    }
    return peer;
}

RawMessagePeer::~RawMessagePeer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

tl::expected<void, PlatformError> RawMessagePeer::send(std::string_view message) {
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would
    // end the process.
    if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size())) {
        return failed();
    }
    return {};
}

tl::expected<void, PlatformError> connect_as_user(const std::string& path, unsigned uid) {
    if (::geteuid() != 0) {
        return tl::make_unexpected(PlatformError{"needs root to run a peer as another user"});
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return failed();
    }
    if (child == 0) {
        // The group goes first, because after setuid gives up root the process may no longer
        // change it. The uid also serves as the group id.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
            ::_exit(2);
        }
        ::_exit(RawMessagePeer::connect(path) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, a failed switch of user (2) and a refused connection (1) all give
    // the same error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return tl::make_unexpected(PlatformError{"the other user's peer could not connect"});
    }
    return {};
}

}  // namespace platform::fake
