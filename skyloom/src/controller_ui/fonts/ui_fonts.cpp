#include "controller_ui/fonts/ui_fonts.hpp"

#include <cassert>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <imgui.h>

#include "common_skf/line_printer.hpp"
#include "controller_ui/fonts/custom_glyphs.hpp"

namespace skyloom {
namespace {

constexpr float kBodySize = 16.0F;
constexpr float kSmallSize = 12.0F;

// ImGui keeps pointers to the ranges until the atlas is built. U+FFFD is
// what ImGui draws for a character a font lacks, when the font has it.
constexpr ImWchar kText[] = {0x0020, 0x00FF, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kSymbols[] = {0x2000, 0x2BFF, 0};
constexpr ImWchar kSymbolsAndReplacement[] = {0x2000, 0x2BFF, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kReplacement[] = {0xFFFD, 0xFFFD, 0};

bool is_font_file(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(file, ignored);
}

std::vector<unsigned char> file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Says each missing file once, however many fonts use it.
class MissingFiles {
  public:
    void say(const std::filesystem::path& file, const std::string& consequence) {
        if (said_.insert(file).second) {
            common_skf::print_error_line("Font not found: " + file.string() + "; " + consequence);
        }
    }

  private:
    std::set<std::filesystem::path> said_;
};

/// Whether a text font takes the symbol font's symbols too.
enum class Symbols : std::uint8_t { Merged, None };

class FontLoader {
  public:
    FontLoader(ImFontAtlas& atlas, const UiFontFiles& files, UiFonts& fonts)
        : atlas_(atlas), files_(files), symbol_font_(fonts.symbol_font) {
        symbol_font_ =
            is_font_file(files.symbols) ? file_bytes(files.symbols) : std::vector<unsigned char>{};
        if (!holds_font(symbol_font_)) {
            symbol_font_.clear();
            missing_.say(files.symbols, "its symbols show as U+FFFD");
        }
    }

    /// A text font from the DejaVu folder, with the symbols merged or not.
    ImFont* add(const char* name, float size, Symbols symbols) {
        const bool with_symbols = symbols == Symbols::Merged;
        const std::filesystem::path file = files_.folder / name;
        // ImGui 1.86 asserts on a file it cannot open, so each one is checked first.
        const bool found = is_font_file(file);
        ImFont* font = found ? atlas_.AddFontFromFileTTF(file.c_str(), size, nullptr, kText)
                             : default_font(file, size);
        if (found && with_symbols) {
            merge_file(file, size, kSymbols);
        }
        if (with_symbols) {
            merge_symbol_font(size, kSymbolsAndReplacement);
            glyphs_.add_symbols(font, symbol_font_);
        } else if (!found) {
            merge_symbol_font(size, kReplacement);
        }
        if (!found && symbol_font_.empty()) {
            glyphs_.add_replacement(font);
        }
        return font;
    }

    void build() { glyphs_.build(atlas_); }

  private:
    ImFont* default_font(const std::filesystem::path& file, float size) {
        missing_.say(file, "the default font is used");
        ImFontConfig config;
        config.SizePixels = size;
        return atlas_.AddFontDefault(&config);
    }

    // A merged font adds only the glyphs the font so far lacks.
    void merge_file(const std::filesystem::path& file, float size, const ImWchar* ranges) {
        ImFontConfig merge;
        merge.MergeMode = true;
        atlas_.AddFontFromFileTTF(file.c_str(), size, &merge, ranges);
    }

    void merge_symbol_font(float size, const ImWchar* ranges) {
        if (symbol_font_.empty()) {
            return;
        }
        ImFontConfig merge;
        merge.MergeMode = true;
        // One copy of the 3 MB file for every font, kept in UiFonts.
        merge.FontDataOwnedByAtlas = false;
        atlas_.AddFontFromMemoryTTF(symbol_font_.data(), static_cast<int>(symbol_font_.size()),
                                    size, &merge, ranges);
    }

    ImFontAtlas& atlas_;
    const UiFontFiles& files_;
    std::vector<unsigned char>& symbol_font_;
    MissingFiles missing_;
    CustomGlyphs glyphs_;
};

}  // namespace

void load_ui_fonts(engine::UiContext& ui, const UiFontFiles& files, UiFonts& fonts) {
    ImGui::SetCurrentContext(ui.context.get());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The renderer uploads the atlas once; a later change would have to
    // destroy and re-create its font texture.
    assert(atlas.TexID == nullptr && "fonts go in before the renderer's first upload");
    atlas.Clear();
    FontLoader loader(atlas, files, fonts);
    fonts.body = loader.add("DejaVuSans.ttf", kBodySize, Symbols::Merged);
    fonts.strong = loader.add("DejaVuSans-Bold.ttf", kBodySize, Symbols::Merged);
    fonts.mono = loader.add("DejaVuSansMono.ttf", kBodySize, Symbols::None);
    fonts.small = loader.add("DejaVuSans.ttf", kSmallSize, Symbols::None);
    // NewFrame asserts a built atlas.
    loader.build();
}

}  // namespace skyloom
