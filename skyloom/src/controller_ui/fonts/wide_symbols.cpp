#include "controller_ui/fonts/wide_symbols.hpp"

#include <algorithm>

#include "common_skf/utf8.hpp"

namespace skyloom {
namespace {

char32_t four_byte_code_point(std::string_view bytes) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return (byte(0) & 0x07U) << 18U | (byte(1) & 0x3FU) << 12U | (byte(2) & 0x3FU) << 6U |
           (byte(3) & 0x3FU);
}

void put_utf8(char16_t c, std::string& out) {
    // Stand-ins lie in U+E000 to U+F8FF: three bytes.
    out += static_cast<char>(0xE0U | (c >> 12U));
    out += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (c & 0x3FU));
}

}  // namespace

void put_stand_ins(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const std::size_t length = std::max<std::size_t>(common_skf::utf8_sequence_length(rest), 1);
        if (length == 4) {
            const char32_t c = four_byte_code_point(rest);
            const auto* found = std::find_if(kWideSymbols.begin(), kWideSymbols.end(),
                                             [c](const WideSymbol& s) { return s.symbol == c; });
            if (found != kWideSymbols.end()) {
                put_utf8(found->stand_in, out);
                i += length;
                continue;
            }
        }
        out.append(rest.substr(0, length));
        i += length;
    }
}

}  // namespace skyloom
