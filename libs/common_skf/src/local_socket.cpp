/*
 * Builds the path of the local socket in the runtime folder and removes a stale socket file found
 * there, turning platform errors into plain messages.
 */
#include "common_skf/local_socket.hpp"

#include <fmt/format.h>

#include "common_skf/line_printer.hpp"
#include "platform/socket_file.hpp"

namespace common_skf {

tl::expected<std::string, std::string> local_socket_name(const platform::AppDataFolders& folders) {
    auto runtime = folders.runtime("luskoxr");
    if (!runtime) {
        return tl::make_unexpected(std::move(runtime.error().message));
    }
    std::string path = (*runtime / "luskoxr.sock").string();
    // A socket address stores its path in a small fixed array; checking here gives an error that
    // names the path and the limit.
    if (path.size() > platform::kMaxSocketPathBytes) {
        return tl::make_unexpected(
            fmt::format("socket path {} is longer than a socket address holds ({} bytes)", path,
                        platform::kMaxSocketPathBytes));
    }
    return path;
}

tl::expected<void, std::string> remove_stale_socket(const platform::AppDataFolders& folders) {
    auto path = local_socket_name(folders);
    if (!path) {
        return tl::make_unexpected(std::move(path.error()));
    }
    auto removed = platform::remove_socket_if_stale(*path);
    if (!removed) {
        return tl::make_unexpected(std::move(removed.error().message));
    }
    // Any other outcome without an error also counts as success, but prints nothing.
    if (*removed == platform::StaleSocket::Removed) {
        println("Removed stale socket at {}", *path);
    }
    return {};
}

}  // namespace common_skf
