#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "platform/owned_fd.hpp"
#include "platform/platform_error.hpp"

namespace platform::linux_os {

using Fd = OwnedFd;

/// The address of a Unix-domain socket file; an error when the path does not
/// fit in an address or holds a NUL.
[[nodiscard]] tl::expected<sockaddr_un, PlatformError> unix_address(const std::string& path);

/// A new Unix-domain socket of `type` (SOCK_STREAM, SOCK_SEQPACKET), close-on-exec.
[[nodiscard]] tl::expected<Fd, PlatformError> unix_socket(int type);

/// Connects a new socket of `type` to the listener at `path`, then checks that
/// the listener belongs to this user or to root (check_peer_user). The socket
/// is left blocking.
[[nodiscard]] tl::expected<Fd, PlatformError> connect_unix(const std::string& path, int type);

/// The user id of a connected peer as the kernel recorded it at its connect
/// or listen (SO_PEERCRED), or the errno of the failed lookup.
[[nodiscard]] tl::expected<std::uint32_t, int> peer_uid(int fd);

/// Refuses a connected peer that runs as neither this process's user nor
/// root, by the credentials the kernel recorded at its connect or listen
/// (SO_PEERCRED). Any local user may reach a socket whose folder lets them,
/// so both ends check.
[[nodiscard]] tl::expected<void, PlatformError> check_peer_user(int fd);

/// Waits up to `timeout_ms` (0: not at all, -1: forever) for `events` on `fd`;
/// true when they came. Restarts after signals with the time left.
[[nodiscard]] tl::expected<bool, PlatformError> wait_for(int fd, short events, int timeout_ms);

/// Sets or clears O_NONBLOCK.
[[nodiscard]] tl::expected<void, PlatformError> set_nonblocking(int fd, bool on);

}  // namespace platform::linux_os
