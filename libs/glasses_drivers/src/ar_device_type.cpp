/*
 * Turns a device kind into its name and a pair of USB ids into a device kind. Both functions
 * depend on their arguments alone and share no state. The id lookup goes from product ids alone,
 * through exact pairs, to whole vendors, and the first match wins.
 */
#include "glasses_drivers/ar_device_type.hpp"

namespace glasses_drivers {

std::string ar_device_type_name(ArDeviceType kind) {
    switch (kind) {
        case ArDeviceType::Xreal:
            return "Xreal";
        case ArDeviceType::XrealOne:
            return "XrealOne";
        case ArDeviceType::Rokid:
            return "Rokid";
        case ArDeviceType::Nreal:
            return "Nreal";
        case ArDeviceType::Viture:
            return "Viture";
        case ArDeviceType::RayNeo:
            return "RayNeo";
        case ArDeviceType::Virtual:
            break;
    }
    // The interface passes raw bytes; anything unknown names as Virtual.
    return "Virtual";
}

// Takes the product id first, whereas HidContext::open_ids takes the vendor first; swapped
// arguments still compile. For example, product 0x0001 with vendor 0x35CA passes the switch and
// both Nreal pairs, then gives Viture.
std::optional<ArDeviceType> glasses_kind_from_ids(std::uint16_t product_id,
                                                  std::uint16_t vendor_id) {
    // The order matters: the XREAL product ids decide before any vendor id.
    switch (product_id) {
        case 0x0424:
        case 0x0426:
        case 0x0428:
        case 0x0432:
            return ArDeviceType::Xreal;
        case 0x0435:
        case 0x0436:
        case 0x0437:
        case 0x0438:
            return ArDeviceType::XrealOne;
        default:
            break;
    }
    if ((vendor_id == 0x0486 && product_id == 0x573C) ||
        (vendor_id == 0x05A9 && product_id == 0x0680)) {
        return ArDeviceType::Nreal;
    }
    if (vendor_id == 0x35CA) {
        return ArDeviceType::Viture;
    }
    if (vendor_id == 0x1BBB && product_id == 0xAF50) {
        return ArDeviceType::RayNeo;
    }
    if (vendor_id == 0x04D2) {
        return ArDeviceType::Rokid;
    }
    return std::nullopt;
}

}  // namespace glasses_drivers
