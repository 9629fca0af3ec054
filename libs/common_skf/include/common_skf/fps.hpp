#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common_skf/enum_variants.hpp"

namespace common_skf {

/// Capture frame rate of a monitor. The ordinals cross the exported
/// interface's record codec.
enum class Fps : std::uint8_t { F30, F60, F75, F90, F120 };

template <>
struct EnumVariants<Fps> {
    static constexpr std::string_view name = "Fps";
    static constexpr std::array<std::string_view, 5> names{"F30", "F60", "F75", "F90", "F120"};
};

constexpr Fps fps_default() {
    return Fps::F60;
}

/// "30", "60", "75", "90", "120".
std::string fps_to_string_value(Fps fps);
/// Exact inverse of fps_to_string_value; anything else (a variant name, blanks,
/// a leading zero) gives nullopt.
std::optional<Fps> fps_from_string(std::string_view text);
std::uint32_t fps_to_int(Fps fps);

}  // namespace common_skf
