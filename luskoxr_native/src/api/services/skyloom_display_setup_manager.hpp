#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common_skf/display_setups.hpp"
#include "platform/app_data_folders.hpp"

namespace luskoxr_native {

/// The saved display setups as the user interface holds them: the setups
/// file read once, when the manager is loaded, and changed only by its own
/// removals. It has no lock of its own; the call interface's object lock
/// serialises its users.
struct SkyloomDisplaySetupManager {
    common_skf::DisplaySetupStore store;
};

/// Reads the setups file, creating or rebuilding it when needed. Throws
/// common_skf::FatalError when even a rebuilt file cannot be read.
[[nodiscard]] SkyloomDisplaySetupManager load_display_setup_manager(
    const platform::AppDataFolders& folders = platform::AppDataFolders());

/// Each setup's name with its number of screens, from the copy in memory.
[[nodiscard]] std::unordered_map<std::string, std::uint32_t> all_setups(
    const SkyloomDisplaySetupManager& manager);

/// Reads the file again, so setups the workspace saved since the load
/// survive, then removes the setup named exactly `name` and writes the file,
/// all under the file's lock, so a save of the workspace in progress is not
/// lost either. A file that cannot be read keeps the copy; a lock the
/// workspace holds longer than common_skf::kRecordLockWait leaves the file
/// as it is and the removal in the copy only. Failures are logged (target
/// `common_skf`) and otherwise dropped.
void remove_setup(SkyloomDisplaySetupManager& manager, const std::string& name);

}  // namespace luskoxr_native
