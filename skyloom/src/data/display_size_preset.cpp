/*
 * Gives the numbers and the label for a display-size preset. Both lookups use the enum's numeric
 * value as an unchecked index, so kSizes must keep the enum's order.
 */
#include "data/display_size_preset.hpp"

#include <array>
#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace skyloom {
namespace {

constexpr std::array<DisplaySize, 9> kSizes{{
    {1920, 1080},
    {1600, 900},
    {1440, 900},
    {1366, 768},
    {1280, 800},
    {1280, 720},
    {1024, 768},
    {800, 600},
    {1920, 1080},
}};

}  // namespace

DisplaySize display_size_of(DisplaySizePreset preset) {
    return kSizes[static_cast<std::size_t>(preset)];
}

std::string_view display_size_label(DisplaySizePreset preset) {
    // Built at the first call and kept until the program ends, so the returned views stay valid.
    // The loop stops before the last entry, whose label is a word.
    static const auto labels = [] {
        std::array<std::string, kSizes.size()> all;
        for (std::size_t i = 0; i + 1 < kSizes.size(); ++i) {
            all[i] = fmt::format("{}x{}", kSizes[i].width, kSizes[i].height);
        }
        all.back() = "Custom";
        return all;
    }();
    return labels[static_cast<std::size_t>(preset)];
}

}  // namespace skyloom
