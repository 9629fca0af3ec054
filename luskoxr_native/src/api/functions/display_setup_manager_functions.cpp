#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "api/entries/function_rows.hpp"

// The constructor is a stand-in until the manager loads its store: it loads
// nothing.

namespace luskoxr_native {

std::vector<CallFunction> display_setup_manager_functions() {
    using M = SkyloomDisplaySetupManager;
    return {
        method<M, std::unordered_map<std::string, std::uint32_t>()>(
            12, "SkyloomDisplaySetupManager_get_all_setups", LockKind::Shared, not_built_yet),
        free_function<NewHandle<M>()>(13, "SkyloomDisplaySetupManager_load",
                                      [] { return new_handle<M>(); }),
        method<M, void(std::string)>(14, "SkyloomDisplaySetupManager_remove_setup",
                                     LockKind::Exclusive, not_built_yet),
    };
}

}  // namespace luskoxr_native
