/*
 * Serialises access to one shared HidApi. Each public call takes the mutex, has ready() initialise
 * the library if nobody tried before, then forwards the request. Reads and writes on an opened
 * device do not pass through this lock.
 */
#include "glasses_drivers/hid_context.hpp"

namespace glasses_drivers {
namespace {

GlassesError init_failed() {
    return Other("Failed to initialize hidapi");
}

}  // namespace

bool HidContext::ready() {
    if (!init_tried_) {
        // Set before the call, so even an init() that throws counts as tried and later calls
        // report failure.
        init_tried_ = true;
        init_ok_ = api_.init();
    }
    return init_ok_;
}

tl::expected<std::vector<HidDeviceInfo>, GlassesError> HidContext::enumerate() {
    const std::lock_guard lock(mutex_);
    if (!ready()) {
        return tl::make_unexpected(init_failed());
    }
    return api_.enumerate();
}

tl::expected<HidDevicePtr, GlassesError> HidContext::open_path(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (!ready()) {
        return tl::make_unexpected(init_failed());
    }
    // The backend fetches its error text inside this call, so the lock also covers that.
    return api_.open_path(path).map_error([](HidError e) { return GlassesError(std::move(e)); });
}

tl::expected<HidDevicePtr, GlassesError> HidContext::open_ids(std::uint16_t vendor_id,
                                                              std::uint16_t product_id) {
    const std::lock_guard lock(mutex_);
    if (!ready()) {
        return tl::make_unexpected(init_failed());
    }
    return api_.open_ids(vendor_id, product_id).map_error([](HidError e) {
        return GlassesError(std::move(e));
    });
}

}  // namespace glasses_drivers
