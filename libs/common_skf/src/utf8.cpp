/*
 * Writes and reads UTF-8 one scalar at a time, and finds the offset at which a text stops being
 * valid UTF-8. The search steps over ASCII blocks with a word-wide test and leaves other positions
 * to the decoder, whose reported length moves it on. The rules for multi-byte sequences therefore
 * stand in the decoder alone. The functions share no state.
 */
#include "common_skf/utf8.hpp"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace common_skf {

// The caller must pass a scalar value, because the assert is gone when NDEBUG is defined. The lead
// byte carries the top bits and each later byte six more: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80
// | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    assert(is_unicode_scalar(c) && "UTF-8 carries scalar values only");
    const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// Decodes the first sequence only and ignores what follows it. Empty, cut-off and malformed input
// all give nullopt.
std::optional<DecodedUtf8> decode_utf8(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return DecodedUtf8{lead, 1};
    }
    // The second byte's range also refuses overlong forms, surrogates and
    // what lies above U+10FFFF, so every sequence that passes is a scalar.
    std::size_t length = 0;
    char32_t code_point = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0FU;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong
        high = lead == 0xED ? 0x9F : 0xBF;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07U;
        low = lead == 0xF0 ? 0x90 : 0x80;   // overlong
        high = lead == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    // The size test must come first, since it keeps byte(1) inside the text.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return std::nullopt;
        }
        // For E2 82 AC the value grows from 0x2 to 0x82 and then to 0x20AC.
        code_point = code_point << 6U | (byte(k) & 0x3FU);
    }
    return DecodedUtf8{code_point, length};
}

namespace {

/// Whether `Words` eight-byte words from `at` are all there and all ASCII.
template <std::size_t Words>
bool ascii_words_at(std::string_view text, std::size_t at) {
    std::uint64_t words[Words];
    // The subtraction cannot wrap, because the caller keeps `at` below the size.
    if (text.size() - at < sizeof(words)) {
        return false;
    }
    // Copying avoids an unaligned read through a cast pointer.
    std::memcpy(words, text.data() + at, sizeof(words));
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) {
        any |= word;
    }
    // The mask picks the top bit of each byte, which ASCII leaves clear.
    return (any & 0x8080808080808080U) == 0;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Texts are mostly ASCII: skip it 32 bytes at a time, then eight.
        if (ascii_words_at<4>(text, i)) {
            i += 32;
            continue;
        }
        if (ascii_words_at<1>(text, i)) {
            i += 8;
            continue;
        }
        // Reached with a non-ASCII byte among the next eight, or with fewer than eight bytes left.
        const auto symbol = decode_utf8(text.substr(i));
        if (!symbol) {
            return i;
        }
        i += symbol->length;
    }
    return std::nullopt;
}

}  // namespace common_skf
