#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// The longest path a local (Unix-domain) socket address holds, in bytes,
/// without its terminating NUL.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

enum class StaleSocket {
    /// Nothing exists at the path.
    Absent,
    /// A socket file that no server listens on any more was unlinked.
    Removed,
};

/// Clears the way for a server that is about to listen at `path`. Nothing
/// there is fine; a socket file whose test connect is refused is unlinked.
/// A live listener, a file that is not a socket, or any other failure is an
/// error, and then nothing is deleted: unlinking a live server's socket would
/// silently steal its new clients.
[[nodiscard]] tl::expected<StaleSocket, PlatformError> remove_socket_if_stale(
    const std::filesystem::path& path);

}  // namespace platform
