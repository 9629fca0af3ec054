/*
 * Walks UTF-8 text one decoded character at a time and rebuilds it in a buffer the caller can
 * reuse; the text must not view that buffer, which is emptied first.
 */
#include "controller_ui/fonts/wide_symbols.hpp"

#include <algorithm>

#include "common_skf/utf8.hpp"

namespace skyloom {

void put_stand_ins(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const auto symbol = common_skf::decode_utf8(rest);
        // A byte that does not decode is copied alone, so the loop still advances, and length 4
        // implies that symbol holds a value.
        const std::size_t length = symbol ? symbol->length : 1;
        // Only symbols above U+FFFF, four bytes long, have stand-ins.
        if (length == 4) {
            const auto* found = std::find_if(
                kWideSymbols.begin(), kWideSymbols.end(),
                [&](const WideSymbol& s) { return s.symbol == symbol->code_point; });
            if (found != kWideSymbols.end()) {
                common_skf::append_utf8(out, found->stand_in);
                i += length;
                continue;
            }
        }
        out.append(rest.substr(0, length));
        i += length;
    }
}

}  // namespace skyloom
