#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "api/function_rows.hpp"
#include "virtual_display/virtual_display_request.hpp"

// How a row is built: its signature, `Result(Arguments...)` after the
// receiver, is the user interface's contract and stays as it is, like its id,
// name, call mode and lock. A row whose body is `not_built_yet` answers
// "<name> is not built yet"; its issue replaces `not_built_yet` with a
// callable of the signature (see api/function_rows.hpp), e.g.
//
//     [](VirtualDisplay& display) -> asio::awaitable<bool> { ... }
//
// for check_driver_installed; every function but the constructor runs as a
// task. The constructor is a stand-in until then: it links to no worker.

namespace luskoxr_native {

std::vector<CallFunction> virtual_display_functions() {
    using V = VirtualDisplay;
    constexpr auto exclusive = LockKind::Exclusive;
    constexpr auto shared = LockKind::Shared;
    return {
        async_method<V, std::optional<std::uint32_t>(virtual_display::VirtualDisplayRequest)>(
            25, "VirtualDisplay_add_virtual_display", exclusive, not_built_yet),
        async_method<V, bool()>(26, "VirtualDisplay_check_driver_installed", shared,
                                not_built_yet),
        async_method<V, std::vector<std::uint32_t>()>(27, "VirtualDisplay_get_virtual_display_ids",
                                                      shared, not_built_yet),
        free_function<NewHandle<V>()>(28, "VirtualDisplay_new", [] { return new_handle<V>(); }),
        async_method<V, void()>(29, "VirtualDisplay_remove_all_virtual_displays", exclusive,
                                not_built_yet),
        async_method<V, void(std::uint32_t)>(30, "VirtualDisplay_remove_virtual_display",
                                             exclusive, not_built_yet),
    };
}

}  // namespace luskoxr_native
