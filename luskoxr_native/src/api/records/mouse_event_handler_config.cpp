/*
 * Converts the mouse settings to and from JSON through the shared codec, which works from the
 * RecordFields list in the header.
 */
#include "api/records/mouse_event_handler_config.hpp"

#include "common_skf/json_codec.hpp"

namespace luskoxr_native {

std::optional<std::string> mouse_event_handler_config_to_json(
    const MouseEventHandlerConfig& config) {
    return common_skf::to_json(config);
}

std::optional<MouseEventHandlerConfig> mouse_event_handler_config_from_json(std::string_view json) {
    auto config = common_skf::from_json<MouseEventHandlerConfig>(json);
    if (!config) {
        // The codec's error detail is dropped here.
        return std::nullopt;
    }
    return *config;
}

}  // namespace luskoxr_native
