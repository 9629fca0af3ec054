#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common_skf/enum_variants.hpp"

namespace common_skf {

/// Output size of a monitor's capture: a fixed output height, or the
/// monitor's own captured size. The ordinals cross the exported interface's
/// record codec and go unchanged to the screen capture.
enum class Resolution : std::uint8_t { R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured };

template <>
struct EnumVariants<Resolution> {
    static constexpr std::string_view name = "Resolution";
    static constexpr std::array<std::string_view, 7> names{"R480p",  "R720p",  "R1080p",  "R1440p",
                                                           "R2160p", "R4320p", "Captured"};
};

constexpr Resolution resolution_default() {
    return Resolution::R1080p;
}

/// "480p" ... "4320p", "Captured".
std::string resolution_to_string_value(Resolution resolution);
/// Exact, case-sensitive inverse of resolution_to_string_value.
std::optional<Resolution> resolution_from_string(std::string_view text);

}  // namespace common_skf
