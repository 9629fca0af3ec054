#include "api/functions/function_groups.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "api/functions/function_rows.hpp"
#include "virtual_display/virtual_display_request.hpp"

// Every function but the constructor sends one command to the process's
// virtual display worker and runs as a task until its reply comes, holding
// the handle's lock that long: shared for the two that only ask, exclusive
// for the three that change the monitors.

namespace luskoxr_native {

std::vector<CallFunction> virtual_display_functions() {
    using V = VirtualDisplay;
    using virtual_display::VirtualDisplayRequest;
    constexpr auto exclusive = LockKind::Exclusive;
    constexpr auto shared = LockKind::Shared;
    return {
        async_method<V, std::optional<std::uint32_t>(VirtualDisplayRequest)>(
            25, "VirtualDisplay_add_virtual_display", exclusive,
            [](V& display, VirtualDisplayRequest request) {
                return display.add_virtual_display(std::move(request));
            }),
        async_method<V, bool()>(26, "VirtualDisplay_check_driver_installed", shared,
                                [](V& display) { return display.check_driver_installed(); }),
        async_method<V, std::vector<std::uint32_t>()>(
            27, "VirtualDisplay_get_virtual_display_ids", shared,
            [](V& display) { return display.get_virtual_display_ids(); }),
        free_function<NewHandle<V>()>(28, "VirtualDisplay_new",
                                      [] { return new_handle<V>(VirtualDisplay::create()); }),
        async_method<V, void()>(29, "VirtualDisplay_remove_all_virtual_displays", exclusive,
                                [](V& display) { return display.remove_all_virtual_displays(); }),
        async_method<V, void(std::uint32_t)>(
            30, "VirtualDisplay_remove_virtual_display", exclusive,
            [](V& display, std::uint32_t id) { return display.remove_virtual_display(id); }),
    };
}

}  // namespace luskoxr_native
