#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/record_fields.hpp"

namespace luskoxr_native {

/// Settings of the head-driven mouse.
struct MouseEventHandlerConfig {
    /// Factor from head rotation to pointer movement.
    float sensitivity = 0.0F;

    bool operator==(const MouseEventHandlerConfig&) const = default;
};

/// The compact JSON form; always present (a non-finite sensitivity is written as null).
std::optional<std::string> mouse_event_handler_config_to_json(
    const MouseEventHandlerConfig& config);
/// Reads one record strictly; any error gives nullopt.
std::optional<MouseEventHandlerConfig> mouse_event_handler_config_from_json(std::string_view json);

}  // namespace luskoxr_native

template <>
struct common_skf::RecordFields<luskoxr_native::MouseEventHandlerConfig> {
    static constexpr std::string_view name = "MouseEventHandlerConfig";
    static constexpr auto fields = std::tuple{
        field("sensitivity", &luskoxr_native::MouseEventHandlerConfig::sensitivity),
    };
};
