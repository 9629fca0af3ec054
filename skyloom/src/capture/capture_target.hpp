#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common_skf/rendering_window.hpp"
#include "platform/screen_capture.hpp"

namespace skyloom {

/// The first target, in the facility's order, whose id is the monitor's id
/// or whose title is the monitor's name, byte for byte.
std::optional<platform::CaptureTarget> find_capture_target(
    std::span<const platform::CaptureTarget> targets, const common_skf::RenderingWindow& monitor);

/// The tallest frame a capture setting allows; nullopt for the display's
/// own size.
std::optional<std::uint32_t> capture_height_limit(common_skf::Resolution resolution);

}  // namespace skyloom
