/*
 * Builds the calls for listing, loading and removing display setups. Loading puts a new manager in
 * the handle table, and the other two calls find it there by the handle they are given.
 */
#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "api/functions/function_rows.hpp"
#include "api/services/skyloom_display_setup_manager.hpp"

// A load that fails even after rebuilding the file throws
// common_skf::FatalError, which the call answers with a failure reply.

namespace luskoxr_native {

std::vector<CallFunction> display_setup_manager_functions() {
    using M = SkyloomDisplaySetupManager;
    // Listing only reads, so listings may share the lock, while a removal waits for them and runs
    // alone. The map is returned by value, so the reply can be encoded without the manager.
    return {
        method<M, std::unordered_map<std::string, std::uint32_t>()>(
            12, "SkyloomDisplaySetupManager_get_all_setups", LockKind::Shared,
            [](const M& manager) { return all_setups(manager); }),
        free_function<NewHandle<M>()>(13, "SkyloomDisplaySetupManager_load",
                                      [] { return new_handle<M>(load_display_setup_manager()); }),
        method<M, void(std::string)>(14, "SkyloomDisplaySetupManager_remove_setup",
                                     LockKind::Exclusive,
                                     [](M& manager, const std::string& name) {
                                         remove_setup(manager, name);
                                     }),
    };
}

}  // namespace luskoxr_native
