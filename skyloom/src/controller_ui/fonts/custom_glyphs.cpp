/*
 * Adds glyphs to ImGui's font atlas in two passes. add_symbols and add_replacement only note
 * requests; build then builds the atlas once for the font metrics, reserves a rectangle per glyph,
 * builds again to place the rectangles and finally draws into the pixels. Fonts and symbol bytes
 * are borrowed, so both must outlive build.
 */
#include "controller_ui/fonts/custom_glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include <imgui.h>
#include <stb_truetype.h>

#include "controller_ui/fonts/wide_symbols.hpp"

namespace skyloom {
namespace {

/// A glyph reserved in the atlas and how to draw it once the atlas is built.
struct Reserved {
    // An index rather than a pointer, since further reservations can move the atlas's list of
    // rectangles.
    int rect = -1;
    /// None for the replacement box.
    std::optional<stbtt_fontinfo> font;
    int glyph = 0;
    float scale = 1.0F;
};

// The result points into `data` instead of copying it, so the bytes must outlive it. Index 0 picks
// the first font of a collection; a negative offset means that there is none.
std::optional<stbtt_fontinfo> open_font(std::span<const unsigned char> data) {
    stbtt_fontinfo info{};
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || stbtt_InitFont(&info, data.data(), offset) == 0) {
        return std::nullopt;
    }
    return info;
}

void reserve_symbols(ImFontAtlas& atlas, ImFont* font, const stbtt_fontinfo& info,
                     std::vector<Reserved>& out) {
    // The scale ImGui gives a font of this size; glyphs sit on its baseline.
    const float scale = stbtt_ScaleForPixelHeight(&info, font->FontSize);
    const float baseline = std::round(font->Ascent);
    for (const WideSymbol& s : kWideSymbols) {
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(s.symbol));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
        if (glyph == 0 || x1 <= x0 || y1 <= y0) {
            continue;
        }
        int advance = 0, left_bearing = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, &left_bearing);
        // stb_truetype's y runs downwards from the baseline, so y0 is negative for what rises
        // above it: with a baseline of 15 and y0 of -12 the glyph starts 3 pixels below the top of
        // the line.
        const int rect = atlas.AddCustomRectFontGlyph(
            font, s.stand_in, x1 - x0, y1 - y0, std::round(static_cast<float>(advance) * scale),
            ImVec2(static_cast<float>(x0), baseline + static_cast<float>(y0)));
        out.push_back({rect, info, glyph, scale});
    }
}

// A hollow box about as tall as a capital letter, standing on the baseline.
void reserve_replacement(ImFontAtlas& atlas, ImFont* font, std::vector<Reserved>& out) {
    // At font size 20 the box is 9 wide and 13 high and advances by 11. The least side of 3 leaves
    // one hollow pixel inside the border.
    const int width = std::max(3, static_cast<int>(std::round(font->FontSize * 0.45F)));
    const int height = std::max(3, static_cast<int>(std::round(font->FontSize * 0.65F)));
    const int rect = atlas.AddCustomRectFontGlyph(
        font, static_cast<ImWchar>(0xFFFD), width, height, static_cast<float>(width + 2),
        ImVec2(1.0F, std::round(font->Ascent) - static_cast<float>(height)));
    out.push_back({rect, std::nullopt, 0, 1.0F});
}

void draw(const Reserved& r, const ImFontAtlasCustomRect& at, unsigned char* pixels, int stride) {
    // One byte per pixel; `stride` is the width of the whole atlas, so a step of one row stays
    // inside the glyph's own rectangle.
    unsigned char* first = pixels + at.X + static_cast<std::ptrdiff_t>(at.Y) * stride;
    if (r.font) {
        stbtt_MakeGlyphBitmap(&*r.font, first, at.Width, at.Height, stride, r.scale, r.scale,
                              r.glyph);
        return;
    }
    for (int y = 0; y < at.Height; ++y) {
        for (int x = 0; x < at.Width; ++x) {
            const bool edge = x == 0 || y == 0 || x == at.Width - 1 || y == at.Height - 1;
            first[x + static_cast<std::ptrdiff_t>(y) * stride] = edge ? 0xFF : 0x00;
        }
    }
}

}  // namespace

bool holds_font(std::span<const unsigned char> bytes) {
    return !bytes.empty() && open_font(bytes).has_value();
}

void CustomGlyphs::add_symbols(ImFont* font, std::span<const unsigned char> symbol_font) {
    // Empty bytes are turned away because an empty span marks a replacement request: the font
    // would get a box instead of symbols.
    if (font != nullptr && !symbol_font.empty()) {
        requests_.push_back({font, symbol_font});
    }
}

void CustomGlyphs::add_replacement(ImFont* font) {
    if (font != nullptr) {
        requests_.push_back({font, {}});
    }
}

void CustomGlyphs::build(ImFontAtlas& atlas) const {
    // Sets the FontSize and Ascent that the reservations below read; without requests this build
    // is also the last.
    atlas.Build();
    if (requests_.empty()) {
        return;
    }
    std::vector<Reserved> reserved;
    for (const Request& request : requests_) {
        if (request.symbol_font.empty()) {
            reserve_replacement(atlas, request.font, reserved);
        } else if (const auto info = open_font(request.symbol_font)) {
            reserve_symbols(atlas, request.font, *info, reserved);
        }
    }
    // Again, with the reserved rectangles packed in; the fonts' metrics stay.
    // A font keeps the fallback its first build chose, which may be "?".
    for (ImFont* font : atlas.Fonts) {
        font->FallbackChar = static_cast<ImWchar>(0xFFFD);
    }
    atlas.Build();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Fetched only after the second build, which makes new pixels and gives the rectangles their
    // places; anything drawn earlier would be lost.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (const Reserved& r : reserved) {
        draw(r, *atlas.GetCustomRectByIndex(r.rect), pixels, width);
    }
}

}  // namespace skyloom
