#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"

namespace luskoxr_native {

/// Settings of the OpenTrack UDP output. `host` is kept as given; the sender
/// needs an address literal.
struct UdpConfig {
    std::string host;
    std::uint16_t port = 0;
    bool enable_yaw = false;
    bool enable_pitch = false;
    bool enable_roll = false;
    bool invert_yaw = false;
    bool invert_pitch = false;
    bool invert_roll = false;

    bool operator==(const UdpConfig&) const = default;
};

/// "127.0.0.1", port 4242, all three axes enabled, none inverted.
UdpConfig udp_config_default();

/// The compact JSON form; always present (writing into memory cannot fail).
std::optional<std::string> udp_config_to_json(const UdpConfig& config);
/// Reads one record strictly; any error gives nullopt.
std::optional<UdpConfig> udp_config_from_json(std::string_view json);

}  // namespace luskoxr_native

template <>
struct common_skf::RecordFields<luskoxr_native::UdpConfig> {
    using R = luskoxr_native::UdpConfig;
    static constexpr std::string_view name = "UdpConfig";
    static constexpr auto fields = std::tuple{
        field("host", &R::host),
        field("port", &R::port),
        field("enable_yaw", &R::enable_yaw),
        field("enable_pitch", &R::enable_pitch),
        field("enable_roll", &R::enable_roll),
        field("invert_yaw", &R::invert_yaw),
        field("invert_pitch", &R::invert_pitch),
        field("invert_roll", &R::invert_roll),
    };
};
