/*
 * Supplies the default UDP settings and converts such records to and from JSON through the shared
 * codec.
 */
#include "api/records/udp_config.hpp"

#include "common_skf/json_codec.hpp"

namespace luskoxr_native {

UdpConfig udp_config_default() {
    // Not the same as UdpConfig{}, which has an empty host, port 0 and every axis off.
    return UdpConfig{
        .host = "127.0.0.1",
        .port = 4242,
        .enable_yaw = true,
        .enable_pitch = true,
        .enable_roll = true,
        .invert_yaw = false,
        .invert_pitch = false,
        .invert_roll = false,
    };
}

std::optional<std::string> udp_config_to_json(const UdpConfig& config) {
    return common_skf::to_json(config);
}

std::optional<UdpConfig> udp_config_from_json(std::string_view json) {
    auto config = common_skf::from_json<UdpConfig>(json);
    if (!config) {
        return std::nullopt;
    }
    // Moved, as the parsed result is local and its host text is not needed again.
    return std::move(*config);
}

}  // namespace luskoxr_native
