#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/hid.hpp"
#include "glasses_drivers/hid_context.hpp"

namespace glasses_drivers {

inline constexpr std::uint16_t kXrealVendorId = 0x3318;

/// The product ids of the models the driver knows, by model index.
[[nodiscard]] std::vector<std::uint16_t> xreal_air_product_ids();

/// Which of the two HID interfaces of XREAL Air glasses to open.
enum class XrealAirRole : std::uint8_t { Sensor = 0, Controller = 1 };

/// Opens the first listed XREAL Air family device that shows the interface
/// of `role`: (model index, device). NotFound when none is listed; an open
/// failure is returned at once.
[[nodiscard]] GlassesResult<std::pair<std::uint8_t, HidDevicePtr>> find_xreal_device(
    HidContext& hid, XrealAirRole role);

}  // namespace glasses_drivers
