#pragma once

#include <filesystem>

#include "engine/render/render_plugin.hpp"

struct ImFont;

namespace skyloom {

/// Where the controller window's fonts come from (a resource).
struct UiFontFiles {
    std::filesystem::path folder = "/usr/share/fonts/truetype/dejavu";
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
};

/// Startup: replaces the atlas's default font by DejaVu Sans (with the
/// symbols U+2000 to U+2BFF merged: ⚙ ℹ ⌨), Bold, Mono and Sans at 12, and
/// builds it. It must run before the renderer first uploads the atlas. A
/// missing file gets the GUI's default font and one line.
void load_ui_fonts(engine::UiContext& ui, const UiFontFiles& files, UiFonts& fonts);

}  // namespace skyloom
