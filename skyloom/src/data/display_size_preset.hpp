#pragma once

#include <cstdint>
#include <string_view>

namespace skyloom {

/// The controller window's display-size chooser: eight fixed sizes, then the
/// typed one.
enum class DisplaySizePreset : std::uint8_t {
    R1920x1080,
    R1600x900,
    R1440x900,
    R1366x768,
    R1280x800,
    R1280x720,
    R1024x768,
    R800x600,
    Custom,
};

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The preset's size; Custom starts the typed one at 1920 × 1080.
DisplaySize display_size_of(DisplaySizePreset preset);
/// "1920x1080" (the two numbers with an "x"), ..., "Custom".
std::string_view display_size_label(DisplaySizePreset preset);

}  // namespace skyloom
