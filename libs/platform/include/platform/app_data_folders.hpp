#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// Reads one environment variable; absent when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process's own environment. An unset HOME is answered from the user's
/// entry in the password database, as login shells do.
EnvironmentLookup process_environment();

/// The per-user folders that stand in for the roaming and local
/// application-data folders and the per-user runtime folder. Every lookup goes
/// through the injected environment, so tests hand in their own folders.
class AppDataFolders {
  public:
    AppDataFolders() : AppDataFolders(process_environment()) {}
    explicit AppDataFolders(EnvironmentLookup environment,
                            std::filesystem::path temp_root = "/tmp");

    /// $XDG_CONFIG_HOME, else $HOME/.config; absent when neither is an
    /// absolute path (relative values are ignored, as the XDG rules say).
    std::optional<std::filesystem::path> roaming() const;

    /// $XDG_STATE_HOME, else $HOME/.local/state; absent like roaming().
    std::optional<std::filesystem::path> local() const;

    /// $XDG_RUNTIME_DIR when it is an absolute path. Otherwise the folder
    /// <temp root>/<private_name>-<uid>, created with mode 0700 when missing
    /// and refused unless it is a real folder owned by this user with mode
    /// 0700, since anyone may create names under the temp root.
    [[nodiscard]] tl::expected<std::filesystem::path, PlatformError> runtime(
        std::string_view private_name) const;

  private:
    std::optional<std::filesystem::path> absolute_variable(const std::string& name) const;
    std::optional<std::filesystem::path> xdg_folder(const std::string& variable,
                                                    const std::filesystem::path& under_home) const;

    EnvironmentLookup environment_;
    std::filesystem::path temp_root_;
};

}  // namespace platform
