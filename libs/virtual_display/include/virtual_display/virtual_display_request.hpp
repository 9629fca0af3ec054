#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"

namespace virtual_display {

/// What the user interface asks for when it adds a virtual monitor. The
/// spare fields travel with the request but the driver takes no part of them.
struct VirtualDisplayRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t spare_number = 0;
    bool spare_flag = false;
    /// In Hz.
    std::uint32_t refresh_rate = 0;
    std::string name;

    bool operator==(const VirtualDisplayRequest&) const = default;
};

}  // namespace virtual_display

template <>
struct common_skf::RecordFields<virtual_display::VirtualDisplayRequest> {
    using R = virtual_display::VirtualDisplayRequest;
    static constexpr std::string_view name = "VirtualDisplayRequest";
    static constexpr auto fields = std::tuple{
        field("width", &R::width),
        field("height", &R::height),
        field("spare_number", &R::spare_number),
        field("spare_flag", &R::spare_flag),
        field("refresh_rate", &R::refresh_rate),
        field("name", &R::name),
    };
};
