#include "common_skf/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace common_skf {

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong
        high = lead == 0xED ? 0x9F : 0xBF;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // overlong
        high = lead == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

namespace {

/// Whether `Words` eight-byte words from `at` are all there and all ASCII.
template <std::size_t Words>
bool ascii_words_at(std::string_view text, std::size_t at) {
    std::uint64_t words[Words];
    if (text.size() - at < sizeof(words)) {
        return false;
    }
    std::memcpy(words, text.data() + at, sizeof(words));
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) {
        any |= word;
    }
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
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

}  // namespace common_skf
