#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace common_skf {

// Well-formed UTF-8 here means no overlong forms, no surrogates and nothing
// above U+10FFFF.

/// Length of the well-formed UTF-8 sequence at the start of `text` (1 for an
/// ASCII byte), or 0 when it does not start with one.
std::size_t utf8_sequence_length(std::string_view text);

/// The offset of the first byte that does not belong to well-formed UTF-8;
/// absent when the whole text is UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) {
    return !first_invalid_utf8(text).has_value();
}

/// For bytes as devices send them.
inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    return is_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace common_skf
