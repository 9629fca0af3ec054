// Implements: child processes with posix_spawnp, waited for through a pidfd.
#include "platform/spawned_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "os_error.hpp"
#include "spawn_setup.hpp"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A stop is not told through the pidfd, so a wait for one looks again
// this often; an exit still ends the pause at once.
constexpr auto kStopPollPause = std::chrono::milliseconds(1);

// Copies this process's environment and applies the changes in order, so the last change to a name
// wins. A change without a value only removes the variable.
std::vector<std::string> environment_with(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const EnvironmentChange& change : changes) {
        const std::string prefix = change.name + "=";
        // The "=" in the prefix keeps a change to PATH from also removing an entry such as
        // PATHEXT=x.
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.value) {
            entries.push_back(prefix + *change.value);
        }
    }
    return entries;
}

// Reads argv.front(), so it may be called only after spawn has refused an empty argv.
tl::unexpected<PlatformError> spawn_failure(const SpawnOptions& options, std::string_view what,
                                            int code) {
    return tl::make_unexpected(
        PlatformError{fmt::format("Cannot start {}: {}: {}", options.argv.front(), what,
                                  linux_os::os_error_text(code)),
                      std::error_code(code, std::system_category())});
}

/// Waits until the pidfd is readable (the child ended) or `limit` passed.
void wait_readable(int handle, Clock::duration limit) {
    // Rounds up, so 0.4 ms left waits 1 ms; rounded down to 0, the caller's loop would spin until
    // its deadline. A negative value becomes 0 because poll would take it as a wait without end.
    // An early return does no harm, as the callers look at the child again.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    pollfd entry{handle, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(std::max<decltype(milliseconds)>(milliseconds, 0)));
}

}  // namespace

// Collects the redirections first, then starts the child, then opens its pidfd. A failure before
// the start leaves no child behind.
tl::expected<SpawnedProcess, PlatformError> SpawnedProcess::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) {
        return linux_os::failure("Cannot start a program: no program named");
    }
    linux_os::SpawnSetup setup;
    if (int code = setup.reset_signals(); code != 0) {
        return spawn_failure(options, "set-up", code);
    }
    OwnedFd output;
    if (!options.output.empty()) {
        output = OwnedFd(
            ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!output) {
            return spawn_failure(options, options.output.native(), errno);
        }
        if (int code = setup.give(output.get(), STDOUT_FILENO); code != 0) {
            return spawn_failure(options, "set-up", code);
        }
    }
    // Declared outside the branch because the file actions hold only the descriptor's number, so
    // it must stay open until posix_spawnp has run.
    OwnedFd discarded;
    // By default errors follow standard output into the file. Both then share one open file and
    // its offset, so they do not overwrite each other. -1 leaves the child with our own standard
    // error.
    int errors = output ? output.get() : -1;
    if (options.standard_error == StandardError::Inherited) {
        errors = -1;
    } else if (options.standard_error == StandardError::Discarded) {
        discarded = OwnedFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!discarded) {
            return spawn_failure(options, "/dev/null", errno);
        }
        errors = discarded.get();
    }
    if (errors >= 0) {
        if (int code = setup.give(errors, STDERR_FILENO); code != 0) {
            return spawn_failure(options, "set-up", code);
        }
    }
    // Copies, because exec_array needs writable texts; they must outlive the spawn call, as argv
    // and envp only point into them.
    std::vector<std::string> arguments = options.argv;
    std::vector<std::string> environment = environment_with(options.environment);
    const std::vector<char*> argv = linux_os::exec_array(arguments);
    const std::vector<char*> envp = linux_os::exec_array(environment);
    pid_t pid = 0;
    // glibc's posix_spawnp reports a failed exec as its result.
    if (int code = ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(),
                                  argv.data(), envp.data());
        code != 0) {
        return spawn_failure(options, "exec", code);
    }
    // Through syscall(2): glibc 2.36's <sys/pidfd.h> declares pidfd_open
    // without C linkage.
    OwnedFd handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Takes charge of the pid before the handle is checked, so a failed pidfd_open kills and reaps
    // the child on return.
    SpawnedProcess child(pid, std::move(handle));
    if (!child.handle_) {
        return spawn_failure(options, "pidfd_open", errno);
    }
    return child;
}

SpawnedProcess::~SpawnedProcess() { kill_and_reap(); }

// The source is left with pid -1, so its destructor does not kill the child that moved.
SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(std::move(other.handle_)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped first; otherwise nothing would be left to
        // wait for it.
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        handle_ = std::move(other.handle_);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    }
    return *this;
}

// No exit code means the child is not yet reaped, so its pid cannot have passed to another
// process. After the reaping it could, hence the check.
void SpawnedProcess::signal(int number) {
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, number);
    }
}

// Looks at the child before it checks the time, so a limit of 0 still notices an exit that has
// already happened. Once known, the code is returned at once by later calls; an empty result means
// the child still runs or there is none.
std::optional<int> SpawnedProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (pid_ > 0 && !exit_code_) {
        take_change(WEXITED);
        const auto left = until - Clock::now();
        if (exit_code_ || left <= Clock::duration::zero()) {
            break;
        }
        wait_readable(handle_.get(), left);
    }
    return exit_code_;
}

// True means a stop was seen; false means the child ended, the limit passed or there is no child.
// waitid consumes the stop, so one stop is reported once.
bool SpawnedProcess::wait_for_stop(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (pid_ > 0 && !exit_code_) {
        if (take_change(WEXITED | WSTOPPED)) {
            return true;
        }
        if (exit_code_ || Clock::now() >= until) {
            break;
        }
        wait_readable(handle_.get(), kStopPollPause);
    }
    return false;
}

// Asks once without blocking. Returns true only for a stop; an end is stored in exit_code_
// instead, so callers must check that as well.
bool SpawnedProcess::take_change(int events) {
    siginfo_t info{};
    int result = 0;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, events | WNOHANG);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Only a child reaped behind our back (SIGCHLD ignored) gets here;
        // its status is lost.
        exit_code_ = -1;
        return false;
    }
    // With WNOHANG, waitid also returns 0 when nothing has changed; only the zero si_pid tells the
    // two apart.
    if (info.si_pid == 0) {
        return false;
    }
    switch (info.si_code) {
    case CLD_EXITED:
        exit_code_ = info.si_status;
        return false;
    case CLD_KILLED:
    case CLD_DUMPED:
        // Follows the shell's convention for death by signal: SIGTERM, 15, gives 143.
        exit_code_ = 128 + info.si_status;
        return false;
    default:
        return info.si_code == CLD_STOPPED;
    }
}

// Blocks until the kernel hands over the dead child, so that no zombie stays. It does nothing for
// a moved-from object or a child already reaped.
void SpawnedProcess::kill_and_reap() {
    if (pid_ <= 0 || exit_code_) {
        return;
    }
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) != 0 && errno == EINTR) {
    }
    exit_code_ = 128 + SIGKILL;
}

}  // namespace platform
