/*
 * Converts wide text to UTF-8, joining surrogate pairs first where wchar_t has 16 bits.
 */
#include "wide_text.hpp"

#include <cstdint>

#include "common_skf/utf8.hpp"

namespace glasses_drivers {

std::string wide_to_utf8(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        auto unit = static_cast<char32_t>(static_cast<std::uint32_t>(*p));
        if constexpr (sizeof(wchar_t) == 2) {
            // A surrogate without its partner stays as it is and is replaced below.
            if (unit >= 0xD800 && unit <= 0xDBFF && p[1] != L'\0') {
                const auto low = static_cast<char32_t>(p[1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++p;
                }
            }
        }
        common_skf::append_utf8(out, common_skf::is_unicode_scalar(unit) ? unit : U'\uFFFD');
    }
    return out;
}

}  // namespace glasses_drivers
