#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "glasses_drivers/glasses_error.hpp"
#include "glasses_drivers/hid.hpp"

namespace glasses_drivers {

/// The HID library instance that all HID drivers of a process share.
///
/// The library is initialised once, on first use; if that fails, every call
/// fails with Other("Failed to initialize hidapi") for the life of the
/// context, without retrying. The device list is read afresh at each call
/// of `enumerate`, so glasses attached after start are found. Enumeration
/// and opening run under one mutex, since hidapi keeps global state (its
/// last-error text) and promises no thread safety. Thread-safe.
class HidContext {
  public:
    explicit HidContext(HidApi& api) : api_(api) {}

    [[nodiscard]] tl::expected<std::vector<HidDeviceInfo>, GlassesError> enumerate();
    [[nodiscard]] tl::expected<HidDevicePtr, GlassesError> open_path(const std::string& path);
    [[nodiscard]] tl::expected<HidDevicePtr, GlassesError> open_ids(std::uint16_t vendor_id,
                                                                    std::uint16_t product_id);

  private:
    /// Call with mutex_ held.
    [[nodiscard]] bool ready();

    HidApi& api_;
    std::mutex mutex_;
    bool init_tried_ = false;
    bool init_ok_ = false;
};

}  // namespace glasses_drivers
