#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/owned_fd.hpp"
#include "platform/platform_error.hpp"

namespace platform {

/// One variable of a child's environment: set to `value`, or removed when
/// it has none.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value{};
};

/// Where a child's standard error goes.
enum class StandardError {
    ToOutput,   ///< into the output file, beside standard output
    Inherited,  ///< to this process's
    Discarded,  ///< nowhere (/dev/null)
};

struct SpawnOptions {
    /// The program and its arguments; a program without a slash is looked
    /// up on PATH.
    std::vector<std::string> argv{};
    /// Applied over this process's environment, in order.
    std::vector<EnvironmentChange> environment{};
    /// Receives standard output, created or emptied; when empty the child
    /// writes to this process's.
    std::filesystem::path output{};
    /// ToOutput sends it where standard output goes, this process's when
    /// `output` is empty.
    StandardError standard_error = StandardError::ToOutput;
};

/// A child process, started with no signal blocked. Killed (SIGKILL) and
/// reaped when dropped, so it never outlives its owner nor stays a zombie.
/// One thread at a time may use it.
class SpawnedProcess {
  public:
    /// Fails when the output file cannot be made or the program cannot be
    /// run (missing, not executable), with the system's code.
    [[nodiscard]] static tl::expected<SpawnedProcess, PlatformError> spawn(
        const SpawnOptions& options);

    ~SpawnedProcess();
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    int pid() const { return pid_; }

    /// Sends the signal; does nothing once the child has been reaped, so a
    /// reused process id is never hit.
    void signal(int number);

    /// The exit code once the child has ended, within `limit` (128 + the
    /// signal's number when a signal ended it); none when it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

    /// True once the child has been stopped by a signal, within `limit`;
    /// false when it still runs or has ended. Each stop is told once.
    bool wait_for_stop(std::chrono::milliseconds limit);

  private:
    SpawnedProcess(int pid, OwnedFd handle) : pid_(pid), handle_(std::move(handle)) {}

    /// Takes the child's state change of the kinds in `events` without
    /// waiting; a return of true is a stop.
    bool take_change(int events);
    void kill_and_reap();

    int pid_ = -1;
    /// A pidfd: readable once the child has ended.
    OwnedFd handle_;
    std::optional<int> exit_code_;
};

}  // namespace platform
