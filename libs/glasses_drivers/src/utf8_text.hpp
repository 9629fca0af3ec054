#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace glasses_drivers {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace glasses_drivers
