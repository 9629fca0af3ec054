/*
 * Hands a program to an elevated launcher and turns a refused start into a logged CallError. The
 * launcher is a parameter, so run_as_admin works with any ElevatedLauncher, while
 * elevated_launcher supplies the shared one, built on first use.
 */
#include "api/functions/run_as_admin.hpp"

#include <memory>
#include <utility>

#include "common_skf/log.hpp"
#include "platform/elevated_launch.hpp"
#include "platform/linux/pkexec_launcher.hpp"

namespace luskoxr_native {
namespace {

constexpr std::string_view kTarget = "luskoxr_native::api";

}  // namespace

tl::expected<void, CallError> run_as_admin(platform::ElevatedLauncher& launcher, std::string file,
                                           std::optional<std::string> parameters,
                                           std::string directory) {
    auto launched = launcher.launch({.file = std::move(file),
                                     .parameters = std::move(parameters).value_or(""),
                                     .directory = std::move(directory)});
    if (!launched) {
        // Logged before the next statement moves the launcher's message into the error's causes;
        // in the other order the log line would read a moved-from string.
        common_skf::log_error(kTarget, "{}: {}", kAdminLaunchFailed, launched.error().message);
        return tl::make_unexpected(
            CallError(std::string(kAdminLaunchFailed), {std::move(launched.error().message)}));
    }
    return {};
}

platform::ElevatedLauncher& elevated_launcher() {
    // Never destroyed: pool threads may still launch while the process exits.
    static platform::ElevatedLauncher* const launcher = [] {
        platform::linux_os::PkexecOptions options;
        // The callback captures nothing, so it stays usable for as long as the launcher lives.
        options.warnings = [](std::string_view line) { common_skf::log_warn(kTarget, "{}", line); };
        return platform::linux_os::make_pkexec_launcher(std::move(options)).release();
    }();
    return *launcher;
}

}  // namespace luskoxr_native
