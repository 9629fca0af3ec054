#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "api/function_rows.hpp"

// How a row is built: its signature, `Result(Arguments...)` after the
// receiver, is the user interface's contract and stays as it is, like its id,
// name, call mode and lock. A row whose body is `not_built_yet` answers
// "<name> is not built yet"; its issue replaces `not_built_yet` with a
// callable of the signature (see api/function_rows.hpp), e.g.
//
//     [](SkyloomDisplaySetupManager& manager, std::string name) { ... }
//
// for remove_setup. The constructor is a stand-in until then: it loads no
// store.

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
