// Implements: advisory file locks with flock(2).
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "os_error.hpp"

namespace platform {

namespace {

// A holder keeps the lock for one read and write of a small file: trying
// again each millisecond finds it free soon after, without a thread or a
// signal to cut a blocking wait short.
constexpr auto kRetryPause = std::chrono::milliseconds(1);

tl::unexpected<PlatformError> lock_failure(const std::filesystem::path& path, int code) {
    return tl::make_unexpected(
        PlatformError{fmt::format("Cannot lock {}: {}", path.native(), linux_os::os_error_text(code)),
                      std::error_code(code, std::system_category())});
}

}  // namespace

tl::expected<FileLock, PlatformError> FileLock::acquire(const std::filesystem::path& path,
                                                        std::chrono::milliseconds wait) {
    OwnedFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file) {
        return lock_failure(path, errno);
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code != EWOULDBLOCK) {
            return lock_failure(path, code);
        }
        if (std::chrono::steady_clock::now() >= until) {
            return tl::make_unexpected(PlatformError{
                fmt::format("{} is still locked by another writer after {} ms", path.native(),
                            wait.count()),
                std::make_error_code(std::errc::resource_unavailable_try_again)});
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    return FileLock(std::move(file));
}

}  // namespace platform
