#include "api/functions/function_groups.hpp"

#include <vector>

#include "api/ar_device.hpp"
#include "api/function_rows.hpp"
#include "api/value_codecs.hpp"

// How a row is built: its signature, `Result(Arguments...)` after the
// receiver, is the user interface's contract and stays as it is, like its id,
// name, call mode and lock. A row whose body is `not_built_yet` answers
// "<name> is not built yet"; its issue replaces `not_built_yet` with a
// callable of the signature (see api/function_rows.hpp), e.g.
//
//     [](GlassesService& service) { return std::vector<ArDevice>{...}; }
//
// for get_connected_devices.

namespace luskoxr_native {

std::vector<CallFunction> glasses_service_functions() {
    using G = GlassesService;
    return {
        method<G, std::vector<ArDevice>()>(15, "GlassesService_get_connected_devices",
                                           LockKind::Shared, not_built_yet),
        free_function<NewHandle<G>()>(16, "GlassesService_new", [] { return new_handle<G>(); }),
        method<G, void(ArDeviceListSink)>(17, "GlassesService_set_listener",
                                          LockKind::Exclusive, not_built_yet),
    };
}

}  // namespace luskoxr_native
