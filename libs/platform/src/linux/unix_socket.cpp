/*
 * Opens, connects and waits on Unix-domain sockets, handing each system failure back as a value.
 * connect_unix chains the helpers: it turns the path into an address, opens a socket, connects it,
 * and returns the descriptor only once check_peer_user accepts the user id that peer_uid got from
 * the kernel. wait_for and set_nonblocking work on a raw descriptor and leave its ownership with
 * the caller. Where errno goes into a message it is copied first, since building the text may
 * overwrite it.
 */
#include "unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "os_error.hpp"
#include "platform/socket_file.hpp"

namespace platform::linux_os {

// The last byte of sun_path is held back for the terminating NUL.
static_assert(kMaxSocketPathBytes == sizeof(sockaddr_un::sun_path) - 1);

tl::expected<sockaddr_un, PlatformError> unix_address(const std::string& path) {
    if (path.size() > kMaxSocketPathBytes) {
        return failure(fmt::format("Socket path {} is too long", path));
    }
    if (path.empty() || path.find('\0') != std::string::npos) {
        return failure("Socket path is empty or holds a NUL");
    }
    // The zeroed struct supplies the NUL after the path, which memcpy does not copy.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

tl::expected<Fd, PlatformError> unix_socket(int type) {
    Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) {
        const int code = errno;
        return failure(fmt::format("Cannot create socket: {}", os_error_text(code)));
    }
    return fd;
}

tl::expected<Fd, PlatformError> connect_unix(const std::string& path, int type) {
    auto address = unix_address(path);
    if (!address) {
        return tl::make_unexpected(std::move(address.error()));
    }
    auto fd = unix_socket(type);
    if (!fd) {
        return fd;
    }
    int result = 0;
    do {
        result =
            ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        return failure(os_error_text(code));
    }
    if (auto checked = check_peer_user(fd->get()); !checked) {
        return tl::make_unexpected(std::move(checked.error()));
    }
    return fd;
}

tl::expected<std::uint32_t, int> peer_uid(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return tl::make_unexpected(errno);
    }
    return peer.uid;
}

tl::expected<void, PlatformError> check_peer_user(int fd) {
    auto uid = peer_uid(fd);
    if (!uid) {
        return failure(
            fmt::format("Cannot read the peer's credentials: {}", os_error_text(uid.error())));
    }
    // A process with effective uid 1000 accepts peers 1000 and 0 and refuses 1001.
    if (*uid != ::geteuid() && *uid != 0) {
        return failure(fmt::format("Refused a peer of another user (uid {})", *uid));
    }
    return {};
}

tl::expected<bool, PlatformError> wait_for(int fd, short events, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // With a timeout of -1 this lies in the past, which is harmless: the deadline is read only for
    // positive timeouts.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int left = timeout_ms;
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0) {
            // Errors and hang-ups count as ready: the next call reports them.
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            const int code = errno;
            return failure(os_error_text(code));
        }
        // 0 and -1 go back to poll unchanged. A 500 ms wait interrupted after 200 ms continues
        // with about 300; once the deadline has passed, left is 0 and poll looks one last time.
        if (timeout_ms > 0) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            left = remaining.count() > 0 ? static_cast<int>(remaining.count()) : 0;
        }
    }
}

tl::expected<void, PlatformError> set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The flags are read first so that the other status flags survive the write.
    if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        return failure(os_error_text(code));
    }
    return {};
}

}  // namespace platform::linux_os
