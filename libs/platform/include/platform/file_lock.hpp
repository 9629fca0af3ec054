#pragma once

#include <chrono>
#include <filesystem>

#include <tl/expected.hpp>

#include "platform/owned_fd.hpp"
#include "platform/platform_error.hpp"

namespace platform {

/// An exclusive advisory lock on a lock file, held until the object goes.
/// Advisory: it keeps out only those who take the same lock. Each lock holds
/// an open file of its own, so two in one process exclude each other as two
/// processes do, and a process that ends, even killed, lets go of its own.
class FileLock {
  public:
    /// Creates the lock file when missing (never removes it: a waiter may
    /// hold it open) and waits at most `wait` for the lock. A lock still
    /// held by another after the wait is an error with the code
    /// std::errc::resource_unavailable_try_again.
    [[nodiscard]] static tl::expected<FileLock, PlatformError> acquire(
        const std::filesystem::path& path, std::chrono::milliseconds wait);

  private:
    explicit FileLock(OwnedFd file) : file_(std::move(file)) {}

    OwnedFd file_;
};

}  // namespace platform
