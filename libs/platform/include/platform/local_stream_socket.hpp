#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/owned_fd.hpp"

namespace platform {

/// Decides from a peer's user id whether the program may talk to it.
using PeerPolicy = std::function<bool(std::uint32_t uid)>;

/// This user and root: the processes that may serve this user's sockets.
PeerPolicy same_user_or_root();

/// Connects once, without waiting, to the Unix-domain stream socket at
/// `path`, then checks the listening peer's user id (SO_PEERCRED) against
/// `allowed`. Gives the connected non-blocking descriptor, or the errno of the failure: ENOENT
/// (nothing listens under that name), ECONNREFUSED (a socket file nobody listens on), EAGAIN (the
/// listener's backlog is full), ENAMETOOLONG, or EACCES for a peer the policy
/// refuses. Nothing stays open on failure.
[[nodiscard]] tl::expected<OwnedFd, int> connect_local_stream(const std::string& path,
                                                              const PeerPolicy& allowed);

/// One non-blocking send on the connected stream socket `fd`, which never
/// raises SIGPIPE: gives the number of bytes the socket took (0 when its
/// buffer takes none now: wait until it is writable, then send again), or
/// the errno of the failure (EPIPE once the peer is gone).
[[nodiscard]] tl::expected<std::size_t, int> send_stream_bytes(int fd, std::string_view bytes);

}  // namespace platform
