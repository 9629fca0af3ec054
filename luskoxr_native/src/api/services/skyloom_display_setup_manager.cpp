#include "api/services/skyloom_display_setup_manager.hpp"

namespace luskoxr_native {

SkyloomDisplaySetupManager load_display_setup_manager(const platform::AppDataFolders& folders) {
    return {common_skf::load_display_setups(folders)};
}

std::unordered_map<std::string, std::uint32_t> all_setups(
    const SkyloomDisplaySetupManager& manager) {
    const auto counts = common_skf::get_all_display_setups(manager.store);
    return {counts.begin(), counts.end()};
}

void remove_setup(SkyloomDisplaySetupManager& manager, const std::string& name) {
    // The store logs every failure; the call answers success whatever the file did.
    (void)manager.store.reload_and_update(
        [&](common_skf::SkyloomDisplaySetup& record) { record.setups.erase(name); });
}

}  // namespace luskoxr_native
