/*
 * Converts a RenderingWindow to and from JSON through the generic codec; a failed decode gives
 * nullopt and drops the codec's error.
 */
#include "common_skf/rendering_window.hpp"

#include "common_skf/json_codec.hpp"

namespace common_skf {

std::string rendering_window_encode_to_json(const RenderingWindow& window) {
    return to_json(window);
}

std::optional<RenderingWindow> rendering_window_decode_from_json(std::string_view json) {
    auto window = from_json<RenderingWindow>(json);
    if (!window) {
        return std::nullopt;
    }
    return std::move(*window);
}

}  // namespace common_skf
