#include "platform/linux/pkexec_launcher.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "os_error.hpp"
#include "spawn_setup.hpp"
#include "platform/command_line_arguments.hpp"

extern char** environ;

namespace platform::linux_os {
namespace {

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::string exit_warning(const std::string& file, int status) {
    if (status == 126) {
        return fmt::format(
            "Elevated launch of {}: the authentication prompt was dismissed (pkexec exit 126)",
            file);
    }
    return fmt::format("Elevated launch of {}: not authorised (pkexec exit 127)", file);
}

/// Waits for the helper on a thread of its own, which ends when it does.
void reap_in_background(pid_t pid, std::string file, DiagnosticSink warnings) {
    auto wait_for_exit = [pid, file = std::move(file), warnings = std::move(warnings)] {
        int status = 0;
        pid_t waited = 0;
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(status) &&
            (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127) && warnings) {
            warnings(exit_warning(file, WEXITSTATUS(status)));
        }
    };
    try {
        std::thread(std::move(wait_for_exit)).detach();
    } catch (const std::system_error& error) {
        // The program runs; only its exit status is lost, and it stays a
        // zombie until this process ends.
        if (warnings) {
            warnings(fmt::format("Elevated launch of {}: cannot wait for pkexec: {}", file,
                                 error.what()));
        }
    }
}

class PkexecLauncher final : public ElevatedLauncher {
  public:
    explicit PkexecLauncher(PkexecOptions options) : options_(std::move(options)) {}

    tl::expected<void, PlatformError> launch(const ElevatedLaunch& request) override {
        // A NUL would cut the text short, so what ran would not be what was asked.
        if (holds_nul(request.file) || holds_nul(request.parameters) ||
            holds_nul(request.directory)) {
            return failure("Refusing an elevated launch: a text holds a NUL");
        }
        // pkexec would take it for one of its own options ("--user NAME"
        // runs the rest as NAME) rather than the program to start.
        if (request.file.starts_with('-')) {
            return failure(
                fmt::format("Refusing an elevated launch: {} reads as an option", request.file));
        }
        std::vector<std::string> arguments{options_.helper.string(), "--disable-internal-agent",
                                           "--keep-cwd", request.file};
        for (std::string& argument : split_command_line_arguments(request.parameters)) {
            arguments.push_back(std::move(argument));
        }
        std::vector<char*> argv = exec_array(arguments);

        SpawnSetup setup;
        if (int code = setup.reset_signals(); code != 0) {
            return failure(fmt::format("Cannot set up pkexec: {}", os_error_text(code)));
        }
        if (!request.directory.empty()) {
            if (int code = setup.change_directory(request.directory); code != 0) {
                return failure(fmt::format("Cannot set up pkexec: {}", os_error_text(code)));
            }
        }
        pid_t pid = 0;
        // glibc's posix_spawn reports a failed exec or chdir as its result.
        if (int code = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(),
                                     argv.data(), environ);
            code != 0) {
            return failure(fmt::format("Cannot start {} for {}: {}", options_.helper.string(),
                                       request.file, os_error_text(code)));
        }
        reap_in_background(pid, request.file, options_.warnings);
        return {};
    }

  private:
    PkexecOptions options_;
};

}  // namespace

std::unique_ptr<ElevatedLauncher> make_pkexec_launcher(PkexecOptions options) {
    return std::make_unique<PkexecLauncher>(std::move(options));
}

}  // namespace platform::linux_os
