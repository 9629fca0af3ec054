#pragma once

#include <span>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace skyloom {

/// True when the bytes are a TrueType font that stb_truetype, and so the
/// GUI, can read.
bool holds_font(std::span<const unsigned char> bytes);

/// Glyphs the program draws into the GUI's atlas itself, where the GUI's
/// own font loading cannot: the labels' wide symbols (rasterised from a
/// symbol font with stb_truetype, at their stand-ins) and, for a font none
/// of whose files loaded, a replacement glyph U+FFFD (a box), so that what
/// the font lacks never shows as "?".
class CustomGlyphs {
  public:
    /// The wide symbols for `font` from the font file's bytes in `symbol_font`,
    /// which must stay until build(). A symbol the file lacks is left out.
    void add_symbols(ImFont* font, std::span<const unsigned char> symbol_font);
    void add_replacement(ImFont* font);

    /// Builds the atlas with the glyphs asked for; they sit on the baseline
    /// of their font, which a first build sets.
    void build(ImFontAtlas& atlas) const;

  private:
    struct Request {
        ImFont* font = nullptr;
        /// Empty for the replacement glyph.
        std::span<const unsigned char> symbol_font;
    };
    std::vector<Request> requests_;
};

}  // namespace skyloom
