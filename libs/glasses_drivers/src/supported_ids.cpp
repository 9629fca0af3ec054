/*
 * Builds the list of USB ids the drivers answer to, one entry per product or, where a driver goes
 * by vendor alone, one entry without a product id.
 */
#include "glasses_drivers/supported_ids.hpp"

#include "nreal_light.hpp"
#include "rayneo.hpp"
#include "rokid.hpp"
#include "viture.hpp"
#include "xreal_air.hpp"
#include "xreal_one.hpp"

namespace glasses_drivers {

std::vector<SupportedId> supported_ids() {
    std::vector<SupportedId> ids;
    for (const std::uint16_t product : xreal_air_product_ids()) {
        ids.push_back({ArDeviceType::Xreal, kXrealVendorId, product});
    }
    // The counter is wider than the 16-bit ids, so the <= test can end the loop even at 0xFFFF.
    for (unsigned product = kXrealOneFirstProductId; product <= kXrealOneLastProductId; ++product) {
        ids.push_back(
            {ArDeviceType::XrealOne, kXrealOneVendorId, static_cast<std::uint16_t>(product)});
    }
    // No product id means the vendor is enough: open_viture likewise tests only vendor and
    // interface number.
    ids.push_back({ArDeviceType::Viture, kVitureVendorId, std::nullopt});
    ids.push_back({ArDeviceType::Rokid, kRokidVendorId, std::nullopt});
    ids.push_back({ArDeviceType::RayNeo, kRayNeoVendorId, kRayNeoProductId});
    ids.push_back({ArDeviceType::Nreal, kNrealMcuVendorId, kNrealMcuProductId});
    ids.push_back({ArDeviceType::Nreal, kNrealImuVendorId, kNrealImuProductId});
    return ids;
}

}  // namespace glasses_drivers
