#pragma once

#include <string>

#include <tl/expected.hpp>

#include "platform/app_data_folders.hpp"

namespace common_skf {

/// The path of the local socket between the native library and the
/// workspace: "luskoxr.sock" in the user's runtime folder ($XDG_RUNTIME_DIR,
/// else a private /tmp/luskoxr-<uid>). An error when the runtime folder is
/// refused or the path is longer than a socket address holds.
[[nodiscard]] tl::expected<std::string, std::string> local_socket_name(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

/// Clears a socket file left by a server that is gone, before the server
/// listens: no file is success; a socket nobody listens on is unlinked and
/// "Removed stale socket at <path>" printed; a live listener, a file that is
/// not a socket, or a failed unlink is an error and nothing is deleted.
[[nodiscard]] tl::expected<void, std::string> remove_stale_socket(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

}  // namespace common_skf
