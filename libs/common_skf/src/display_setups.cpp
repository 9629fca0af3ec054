/*
 * Loads the persisted display setups, counts the placements under each name and removes a setup by
 * name. Counting reads the value in memory; removal also saves the file.
 */
#include "common_skf/display_setups.hpp"

#include <limits>

namespace common_skf {

DisplaySetupStore load_display_setups(const platform::AppDataFolders& folders) {
    return load_persistent(kDisplaySetupsStoreName, SkyloomDisplaySetup{}, folders);
}

std::map<std::string, std::uint32_t> get_all_display_setups(const DisplaySetupStore& store) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& [name, placements] : store.value().setups) {
        // Cut to 32 bits, as the count crosses the exported interface as a u32.
        counts.emplace(name, static_cast<std::uint32_t>(placements.size() &
                                                        std::numeric_limits<std::uint32_t>::max()));
    }
    return counts;
}

StoreResult remove_display_setup(DisplaySetupStore& store, std::string name) {
    // An unknown name erases nothing, yet the file is still written. When the save fails, the
    // setup stays erased in memory and the error is returned.
    return store.update([&](SkyloomDisplaySetup& record) { record.setups.erase(name); });
}

}  // namespace common_skf
