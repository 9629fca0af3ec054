#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"
#include "glasses_drivers/ar_device_type.hpp"

namespace luskoxr_native {

/// A connected pair of glasses as the user interface lists it.
struct ArDevice {
    std::string id;
    std::string name;
    std::string device_type_name;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    glasses_drivers::ArDeviceType device_type = glasses_drivers::ArDeviceType::Virtual;

    bool operator==(const ArDevice&) const = default;
};

/// No device: empty texts, ids 0, kind `Virtual`.
inline ArDevice ar_device_default() { return ArDevice{}; }

/// The device that stands for glasses when none are attached.
ArDevice ar_device_virtual_device();

}  // namespace luskoxr_native

template <>
struct common_skf::RecordFields<luskoxr_native::ArDevice> {
    using R = luskoxr_native::ArDevice;
    static constexpr std::string_view name = "ArDevice";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("device_type_name", &R::device_type_name),
        field("vendor_id", &R::vendor_id),
        field("product_id", &R::product_id),
        field("device_type", &R::device_type),
    };
};
