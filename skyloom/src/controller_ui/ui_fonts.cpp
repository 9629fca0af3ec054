#include "controller_ui/ui_fonts.hpp"

#include <cassert>
#include <string>
#include <system_error>

#include <imgui.h>

#include "common_skf/line_printer.hpp"

namespace skyloom {
namespace {

constexpr float kBodySize = 16.0F;
constexpr float kSmallSize = 12.0F;

// ImGui keeps a pointer to the ranges until the atlas is built.
constexpr ImWchar kSymbols[] = {0x2000, 0x2BFF, 0};

bool is_font_file(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

// ImGui 1.86 asserts on a file it cannot open, so each one is checked first.
ImFont* add_font(ImFontAtlas& atlas, const std::filesystem::path& file, float size,
                 bool with_symbols) {
    if (!is_font_file(file)) {
        common_skf::print_error_line("Font not found: " + file.string() +
                                     "; the default font is used");
        ImFontConfig config;
        config.SizePixels = size;
        return atlas.AddFontDefault(&config);
    }
    ImFont* font = atlas.AddFontFromFileTTF(file.c_str(), size);
    if (with_symbols) {
        ImFontConfig merge;
        merge.MergeMode = true;
        atlas.AddFontFromFileTTF(file.c_str(), size, &merge, kSymbols);
    }
    return font;
}

}  // namespace

void load_ui_fonts(engine::UiContext& ui, const UiFontFiles& files, UiFonts& fonts) {
    ImGui::SetCurrentContext(ui.context.get());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The renderer uploads the atlas once; a later change would have to
    // destroy and re-create its font texture.
    assert(atlas.TexID == nullptr && "fonts go in before the renderer's first upload");
    atlas.Clear();
    fonts.body = add_font(atlas, files.folder / "DejaVuSans.ttf", kBodySize, true);
    fonts.strong = add_font(atlas, files.folder / "DejaVuSans-Bold.ttf", kBodySize, true);
    fonts.mono = add_font(atlas, files.folder / "DejaVuSansMono.ttf", kBodySize, false);
    fonts.small = add_font(atlas, files.folder / "DejaVuSans.ttf", kSmallSize, false);
    // NewFrame asserts a built atlas.
    atlas.Build();
}

}  // namespace skyloom
