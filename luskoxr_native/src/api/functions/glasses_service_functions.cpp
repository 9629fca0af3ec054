/*
 * Builds the calls for making a GlassesService, listing its connected devices and giving it a sink
 * for device lists.
 */
#include "api/functions/function_groups.hpp"

#include <vector>

#include "api/codec/value_codecs.hpp"
#include "api/functions/function_rows.hpp"
#include "api/records/ar_device.hpp"

namespace luskoxr_native {

std::vector<CallFunction> glasses_service_functions() {
    using G = GlassesService;
    // Listing holds only a shared lock, so get_connected_devices may run alongside itself on one
    // service; setting the listener excludes both.
    return {
        method<G, std::vector<ArDevice>()>(
            15, "GlassesService_get_connected_devices", LockKind::Shared,
            [](G& service) { return service.get_connected_devices(); }),
        free_function<NewHandle<G>()>(16, "GlassesService_new", [] { return new_handle<G>(); }),
        method<G, void(ArDeviceListSink)>(
            17, "GlassesService_set_listener", LockKind::Exclusive,
            [](G& service, ArDeviceListSink sink) { service.set_listener(std::move(sink)); }),
    };
}

}  // namespace luskoxr_native
