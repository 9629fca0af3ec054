#pragma once

#include <array>
#include <string>
#include <string_view>

namespace skyloom {

/// A symbol above U+FFFF that a label of the controller window uses. The
/// GUI's characters are 16 bits wide, so it cannot take such a symbol; the
/// atlas holds its glyph at a private-use code point, its stand-in, which
/// the widgets hand to the GUI in its place.
struct WideSymbol {
    char32_t symbol;
    char16_t stand_in;
};

inline constexpr std::array<WideSymbol, 7> kWideSymbols{{
    {U'\U0001F453', u'\uE000'},  // 👓 eyeglasses
    {U'\U0001F4BB', u'\uE001'},  // 💻 personal computer
    {U'\U0001F4BE', u'\uE002'},  // 💾 floppy disk
    {U'\U0001F504', u'\uE003'},  // 🔄 anticlockwise arrows
    {U'\U0001F58A', u'\uE004'},  // 🖊 lower left ballpoint pen
    {U'\U0001F5D1', u'\uE005'},  // 🗑 wastebasket
    {U'\U0001F6AA', u'\uE006'},  // 🚪 door
}};

/// `text` (UTF-8) with each wide symbol replaced by its stand-in, into
/// `out`; everything else is copied as it is.
void put_stand_ins(std::string_view text, std::string& out);

}  // namespace skyloom
