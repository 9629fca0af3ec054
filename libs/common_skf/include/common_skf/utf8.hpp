#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common_skf {

// Well-formed UTF-8 here means no overlong forms, no surrogates and nothing
// above U+10FFFF.

/// Whether `c` is a code point UTF-8 can carry: at most U+10FFFF, no surrogate.
constexpr bool is_unicode_scalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

/// Appends the UTF-8 form of `c`, which is_unicode_scalar().
void append_utf8(std::string& out, char32_t c);

/// A code point read from UTF-8 and the bytes its form took.
struct DecodedUtf8 {
    char32_t code_point = 0;
    std::size_t length = 0;

    bool operator==(const DecodedUtf8&) const = default;
};

/// The code point whose well-formed UTF-8 form starts `text`; absent when
/// `text` is empty or starts with anything else (an invalid lead byte, a
/// truncated or broken sequence).
[[nodiscard]] std::optional<DecodedUtf8> decode_utf8(std::string_view text);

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
