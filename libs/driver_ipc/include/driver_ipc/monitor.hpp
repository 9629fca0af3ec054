#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common_skf/record_fields.hpp"

namespace driver_ipc {

/// One display mode of a virtual monitor.
struct Mode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// In Hz, in the order given.
    std::vector<std::uint32_t> refresh_rates;

    bool operator==(const Mode&) const = default;
};

/// One virtual monitor as the driver knows it.
struct Monitor {
    /// Unique within one list of monitors.
    std::uint32_t id = 0;
    std::optional<std::string> name;
    bool enabled = false;
    std::vector<Mode> modes;

    bool operator==(const Monitor&) const = default;
};

}  // namespace driver_ipc

template <>
struct common_skf::RecordFields<driver_ipc::Mode> {
    using R = driver_ipc::Mode;
    static constexpr std::string_view name = "Mode";
    static constexpr auto fields = std::tuple{
        field("width", &R::width),
        field("height", &R::height),
        field("refresh_rates", &R::refresh_rates),
    };
};

template <>
struct common_skf::RecordFields<driver_ipc::Monitor> {
    using R = driver_ipc::Monitor;
    static constexpr std::string_view name = "Monitor";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("enabled", &R::enabled),
        field("modes", &R::modes),
    };
};
