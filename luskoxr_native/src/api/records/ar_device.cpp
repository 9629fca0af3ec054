#include "api/records/ar_device.hpp"

namespace luskoxr_native {

// The type name is derived from the same enum value that device_type stores, so the two agree.
ArDevice ar_device_virtual_device() {
    using glasses_drivers::ArDeviceType;
    return ArDevice{
        .id = "virtual_id",
        .name = "Virtual Device",
        .device_type_name = glasses_drivers::ar_device_type_name(ArDeviceType::Virtual),
        .vendor_id = 0,
        .product_id = 0,
        .device_type = ArDeviceType::Virtual,
    };
}

}  // namespace luskoxr_native
