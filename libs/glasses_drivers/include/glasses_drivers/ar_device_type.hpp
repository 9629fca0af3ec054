#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace glasses_drivers {

/// The kind of AR device. The numbering is shared with the native library's
/// interface and the bridge thread's kind byte, so it must never change.
enum class ArDeviceType : std::uint8_t {
    Virtual = 0,
    Xreal = 1,
    XrealOne = 2,
    Rokid = 3,
    Nreal = 4,
    Viture = 5,
    RayNeo = 6,
};

/// Where an optional kind travels as one byte, this value means "none":
/// the bridge thread then detects the glasses itself.
inline constexpr std::uint8_t kNoArDeviceType = 7;

/// "Xreal", "XrealOne", ... for kinds 1 to 6; "Virtual" for `Virtual` and for
/// any byte outside the enumeration.
[[nodiscard]] std::string ar_device_type_name(ArDeviceType kind);

/// Classifies a USB device by its ids (product id first). The XREAL product
/// ids win over every vendor id.
[[nodiscard]] std::optional<ArDeviceType> glasses_kind_from_ids(std::uint16_t product_id,
                                                                std::uint16_t vendor_id);

/// The classifier's result as the one-byte form (kNoArDeviceType for none).
[[nodiscard]] constexpr std::uint8_t ar_device_type_byte(std::optional<ArDeviceType> kind) {
    return kind ? static_cast<std::uint8_t>(*kind) : kNoArDeviceType;
}

}  // namespace glasses_drivers
