#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common_skf/fps.hpp"
#include "common_skf/record_fields.hpp"
#include "common_skf/resolution.hpp"

namespace common_skf {

/// How the workspace captures one monitor.
struct RenderingWindowProperties {
    bool enabled = true;
    Resolution capture_resolution = Resolution::R1080p;
    Fps capture_fps = Fps::F60;

    bool operator==(const RenderingWindowProperties&) const = default;
};

constexpr RenderingWindowProperties rendering_window_properties_default() {
    return {};
}

/// One desktop monitor as the monitor listing reports it. Two records denote
/// the same monitor when their ids are equal.
struct RenderingWindow {
    std::uint32_t id = 0;
    /// Display device name; display positioning keys its requests by it.
    std::string name;
    std::string friendly_name;
    /// Top-left corner in desktop pixels.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float rotation = 0.0F;
    double scale_factor = 0.0;
    /// Refresh rate in Hz.
    float frequency = 0.0F;
    bool is_primary = false;
    RenderingWindowProperties properties;

    bool operator==(const RenderingWindow&) const = default;
};

template <>
struct RecordFields<RenderingWindowProperties> {
    using R = RenderingWindowProperties;
    static constexpr std::string_view name = "RenderingWindowProperties";
    static constexpr auto fields = std::tuple{
        field("enabled", &R::enabled),
        field("capture_resolution", &R::capture_resolution),
        field("capture_fps", &R::capture_fps),
    };
};

template <>
struct RecordFields<RenderingWindow> {
    using R = RenderingWindow;
    static constexpr std::string_view name = "RenderingWindow";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("friendly_name", &R::friendly_name),
        field("x", &R::x),
        field("y", &R::y),
        field("width", &R::width),
        field("height", &R::height),
        field("rotation", &R::rotation),
        field("scale_factor", &R::scale_factor),
        field("frequency", &R::frequency),
        field("is_primary", &R::is_primary),
        field("properties", &R::properties),
    };
};

/// The compact JSON form; never fails (a non-finite float is written as null).
std::string rendering_window_encode_to_json(const RenderingWindow& window);
/// Reads one record strictly; any error gives nullopt, the reason dropped.
std::optional<RenderingWindow> rendering_window_decode_from_json(std::string_view json);

}  // namespace common_skf
