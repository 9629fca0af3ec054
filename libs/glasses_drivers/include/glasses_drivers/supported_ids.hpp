#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "glasses_drivers/ar_device_type.hpp"

namespace glasses_drivers {

/// A USB id whose devices a driver opens: one product of a vendor, or every
/// product of it.
struct SupportedId {
    ArDeviceType kind = ArDeviceType::Virtual;
    std::uint16_t vendor_id = 0;
    /// None: any product of the vendor.
    std::optional<std::uint16_t> product_id;

    bool operator==(const SupportedId&) const = default;
};

/// Every id the drivers look for, gathered from the drivers' own constants
/// (in the factory's kind order), so the list given to the system (the udev
/// rule) never repeats an id by hand.
[[nodiscard]] std::vector<SupportedId> supported_ids();

}  // namespace glasses_drivers
