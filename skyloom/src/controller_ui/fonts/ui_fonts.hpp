#pragma once

#include <filesystem>
#include <vector>

#include "engine/render/render_plugin.hpp"

struct ImFont;

namespace skyloom {

/// Where the controller window's fonts come from (a resource).
struct UiFontFiles {
    std::filesystem::path folder = "/usr/share/fonts/truetype/dejavu";
    /// The symbols of the labels that DejaVu lacks (Symbola).
    std::filesystem::path symbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
};

/// The controller window's text styles, fonts of the UI context's atlas (a
/// resource). The body is the atlas's first font, which UI nodes use too.
struct UiFonts {
    ImFont* body = nullptr;
    /// Strong text and the window's heading.
    ImFont* strong = nullptr;
    ImFont* mono = nullptr;
    /// The binding descriptions' size 12.
    ImFont* small = nullptr;
    /// The symbol font's bytes, which the atlas reads whenever it is built.
    std::vector<unsigned char> symbol_font;
};

/// Startup: replaces the atlas's default font by DejaVu Sans, Bold, Mono
/// and Sans at 12, and builds it. Sans and Bold get the symbols U+2000 to
/// U+2BFF (⚙ ℹ ⌨ ❌ ➕) of DejaVu, then those DejaVu lacks from Symbola, and
/// the wide symbols (kWideSymbols) from Symbola at their stand-ins. What a
/// font lacks shows as U+FFFD. A missing font file is said in one line:
/// a text font's gets the GUI's default font, the symbol font's leaves its
/// symbols to U+FFFD. It must run before the renderer first uploads the
/// atlas.
void load_ui_fonts(engine::UiContext& ui, const UiFontFiles& files, UiFonts& fonts);

}  // namespace skyloom
