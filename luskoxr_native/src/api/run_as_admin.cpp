/*
 * Starts a program through the given elevated launcher and reduces a failure to one fixed text for
 * the caller. The launcher's own reason goes only to the log, and elevated_launcher provides the
 * pkexec launcher shared by the process.
 */
#include "api/run_as_admin.hpp"

#include <memory>
#include <utility>

#include "common_skf/log.hpp"
#include "platform/elevated_launch.hpp"
#include "platform/linux/pkexec_launcher.hpp"

namespace luskoxr_native {
namespace {

constexpr std::string_view kTarget = "luskoxr_native::api";

}  // namespace

tl::expected<void, std::string> run_as_admin(platform::ElevatedLauncher& launcher,
                                             std::string file,
                                             std::optional<std::string> parameters,
                                             std::string directory) {
    // Absent parameters become an empty text, so the launcher sees no difference between absent
    // and empty.
    auto launched = launcher.launch({.file = std::move(file),
                                     .parameters = std::move(parameters).value_or(""),
                                     .directory = std::move(directory)});
    if (!launched) {
        common_skf::log_error(kTarget, "{}: {}", kAdminLaunchFailed, launched.error().message);
        return tl::make_unexpected(std::string(kAdminLaunchFailed));
    }
    return {};
}

// The static is initialised once even when threads race on the first call, and release gives up
// ownership so that no destructor runs at exit.
platform::ElevatedLauncher& elevated_launcher() {
    // Pool threads may still launch while the process exits.
    static auto* launcher = platform::linux_os::make_pkexec_launcher({
        .helper = "/usr/bin/pkexec",
        .warnings = [](std::string_view line) { common_skf::log_warn(kTarget, "{}", line); },
    }).release();
    return *launcher;
}

}  // namespace luskoxr_native
