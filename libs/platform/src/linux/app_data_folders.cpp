// Implements: the application-data and runtime folders after the XDG base
// directory rules. Lacks: the Windows known folders.
#include "platform/app_data_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "os_error.hpp"

namespace platform {
namespace {

using linux_os::failure;
using linux_os::os_error_text;

// Looks up the real user's home folder; gives nothing when the user has no entry or the entry has
// no folder.
std::optional<std::string> home_from_password_database() {
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest.
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry's strings did not fit, so the buffer doubles, 16384 to 32768 and so
    // on. Other errors end the loop with found null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    // pw_dir points into buffer, so the text is copied before the buffer goes.
    return std::string(found->pw_dir);
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        // The fallback is for a HOME that is unset. One set to an empty string was returned above,
        // and absolute_variable() turns it down.
        if (name == "HOME") {
            return home_from_password_database();
        }
        return std::nullopt;
    };
}

AppDataFolders::AppDataFolders(EnvironmentLookup environment, std::filesystem::path temp_root)
    : environment_(std::move(environment)), temp_root_(std::move(temp_root)) {}

std::optional<std::filesystem::path> AppDataFolders::absolute_variable(
    const std::string& name) const {
    auto value = environment_(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    // The XDG rules have relative paths ignored, so xdg_folder() goes on as if the variable were
    // unset.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> AppDataFolders::xdg_folder(
    const std::string& variable, const std::filesystem::path& under_home) const {
    if (auto folder = absolute_variable(variable)) {
        return folder;
    }
    // With XDG_CONFIG_HOME unset and HOME at /home/user, roaming() gives /home/user/.config.
    if (auto home = absolute_variable("HOME")) {
        return *home / under_home;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> AppDataFolders::roaming() const {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> AppDataFolders::local() const {
    return xdg_folder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

tl::expected<std::filesystem::path, PlatformError> AppDataFolders::runtime(
    std::string_view private_name) const {
    if (auto folder = absolute_variable("XDG_RUNTIME_DIR")) {
        return *folder;
    }
    const uid_t uid = ::geteuid();
    // The user id keeps users apart in a shared temp_root_: the name app and user 1000 give
    // app-1000.
    auto folder = temp_root_ / fmt::format("{}-{}", private_name, uid);
    // A folder left by an earlier run is fine here; the checks below decide whether it can be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int code = errno;
        return failure(fmt::format("Cannot create runtime folder {}: {}", folder.string(),
                                   os_error_text(code)));
    }
    // lstat, not stat: a symbolic link planted by someone else must not be followed.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        const int code = errno;
        return failure(fmt::format("Cannot inspect runtime folder {}: {}", folder.string(),
                                   os_error_text(code)));
    }
    // The mask takes in the set-id and sticky bits, so 01700 is refused as well as 0755. A
    // symbolic link fails the folder test, because lstat describes the link itself.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 07777) != 0700) {
        return failure(fmt::format(
            "Refusing runtime folder {}: it must be a folder owned by this user with mode 0700",
            folder.string()));
    }
    return folder;
}

}  // namespace platform
