// The controller window's text headless: every label's glyphs in the atlas,
// what a missing font file leaves, and pastes from the window's clipboard
// into a size field.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common_skf/captured_lines.hpp"
#include "controller_ui/fonts/wide_symbols.hpp"
#include "controller_ui_driver.hpp"
#include "settings/glass_state.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using engine::KeyCode;
using test_support::ControllerUiDriver;

// A case that copies a font from here ends in an exception when the file is absent, as copy_file
// throws on a missing source.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

/// The labels with a symbol, each drawn by the walk below.
constexpr std::string_view kSymbolLabels[] = {
    "⚙",
    "💻 Display",
    "💻 Manage Displays",
    "🗑 Remove",
    "➕ Add Display",
    "🗑 Remove All",
    "⌨ Reset Displays",
    "⌨ Sync Displays Positions",
    "🔄 Press KeyR to recenter the displays",
    "⌨ Press 1 to 9 to recenter specific display",
    "👓 Glasses",
    "🔄 Calibration",
    "🔄 Calibrating... Keep glasses still!",
    "🔄 Reset to Defaults",
    "ℹ Help",
    "🖊 Edit",
    "💾 Save",
    "❌ Cancel",
    "🗑 Clear",
    "🚪 Exit",
};

/// What the GUI gets for a label: its code points after the stand-ins, as
/// the GUI decodes them (U+FFFD for what it cannot take).
std::vector<unsigned> gui_code_points(std::string_view label) {
    std::string text;
    put_stand_ins(label, text);
    std::vector<unsigned> out;
    // ImTextCharFromUtf8 returns the number of bytes it used, so the loop moves by whole
    // characters: a "€" moves it three bytes. A null end tells it that the text is
    // zero-terminated.
    for (const char* at = text.c_str(); *at != '\0';) {
        unsigned c = 0;
        at += ImTextCharFromUtf8(&c, at, nullptr);
        out.push_back(c);
    }
    return out;
}

ImFontAtlas& atlas_of(ControllerUiDriver& ui) {
    // GetIO answers for whichever context is current, so the driver's own is made current first.
    // It stays current for the caller.
    ImGui::SetCurrentContext(ui.app.resource<engine::UiContext>().context.get());
    return *ImGui::GetIO().Fonts;
}

/// Every label of every section and state of the window, with the glasses
/// connected, one screen shown and a binding being edited; the title too.
std::set<std::string> every_label(ControllerUiDriver& ui) {
    // The title goes in by hand, so that its glyph is checked too even if ui.items() does not list
    // it.
    std::set<std::string> seen{"⚙"};
    const auto look = [&] {
        for (const DrawnItem& item : ui.items()) {
            seen.insert(item.label);
        }
    };
    ui.app.insert_resource(load_glass_state("XREAL Air"));
    ui.show({1});
    ui.frame(2);
    // The order matters: a header inside a section can be clicked once the section around it is
    // open, so "💻 Display" comes before "💻 Manage Displays", then the monitor, then its "Position
    // & Rotation". Looking after each click catches labels that a later click replaces. "🖊 Edit"
    // comes last, and the look after it gathers what a binding being edited shows.
    for (const char* header :
         {"Input Key Bindings", "Sensitivity", "Instructions", "Global Hotkey Bindings", "ℹ Help",
          "🔄 Calibration", "Calibration Instructions", "👓 Glasses", "💻 Display",
          "💻 Manage Displays", "Monitor 1 (1)", "Position & Rotation", "🖊 Edit"}) {
        ui.reveal_and_click(header);
        look();
    }
    // No click in this walk starts a calibration, so the flag is set in the store, and a frame has
    // to run before its labels are drawn.
    ui.store<GlassState>().value_mut().is_calibrating = true;
    ui.frame();
    look();
    return seen;
}

TEST(ControllerUiText, EveryCodePointOfEveryLabelIsInTheAtlas) {
    ::test_support::TempFolder home;
    ControllerUiDriver::Options options;
    options.screens = true;
    options.glasses = true;
    ControllerUiDriver ui(home.path(), options);
    const std::set<std::string> labels = every_label(ui);
    // This checks the walk itself: if a header had not opened, its labels would be absent from the
    // set and their glyphs would go unchecked below.
    for (const std::string_view label : kSymbolLabels) {
        EXPECT_TRUE(labels.contains(std::string(label))) << label;
    }
    const UiFonts& fonts = ui.app.resource<UiFonts>();
    // Glyph lookups mean nothing before the atlas is built, so the test stops here instead of
    // failing once per code point.
    ASSERT_TRUE(atlas_of(ui).IsBuilt());
    for (const std::string& label : labels) {
        for (const unsigned c : gui_code_points(label)) {
            SCOPED_TRACE(label + ", U+" + fmt::format("{:04X}", c));
            EXPECT_NE(c, IM_UNICODE_CODEPOINT_INVALID);
            // FindGlyph would answer with the fallback glyph for a code point the font lacks and
            // so hide the gap. FindGlyphNoFallback returns null instead.
            EXPECT_NE(fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
            EXPECT_NE(fonts.strong->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
        }
    }
}

TEST(ControllerUiText, AMissingFontFileIsSaidOnceAndWhatItHeldShowsAsTheReplacementGlyph) {
    // The order counts twice: the cases pick files by index, and the last one expects the messages
    // to name them in this order after the symbol font.
    const std::vector<std::string> dejavu{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                          "DejaVuSansMono.ttf"};
    const struct {
        const char* name;
        std::vector<std::string> dejavu_files;
        bool symbols;
        std::vector<std::string> said;  ///< file names, in order
    } cases[] = {
        {"no symbol font", dejavu, false, {"Symbola_hint.ttf"}},
        {"no Sans, which two fonts use", {dejavu[1], dejavu[2]}, true, {"DejaVuSans.ttf"}},
        {"no font at all", {}, false, {"Symbola_hint.ttf", dejavu[0], dejavu[1], dejavu[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::test_support::TempFolder home;
        ::test_support::TempFolder folder;
        // The folder is new for each case and gets just the listed files, so the others are
        // missing without the system's fonts being touched.
        for (const std::string& name : c.dejavu_files) {
            std::filesystem::copy_file(kDejaVu / name, folder.path() / name);
        }
        ControllerUiDriver::Options options;
        options.plugin.font_folder = folder.path();
        // The path is moved to a file that does not exist when the symbol font should be missing;
        // otherwise the option keeps its default.
        if (!c.symbols) {
            options.plugin.symbol_font = folder.path() / "Symbola_hint.ttf";
        }
        // Capturing starts before the driver is built, so messages from its construction count as
        // well as those from the frames. With three frames, a message repeated in each would give
        // extra entries in said_files.
        common_skf::CapturedLines lines;
        ControllerUiDriver ui(home.path(), options);
        ui.frame(3);
        std::vector<std::string> said_files;
        for (const std::string& line : lines.err()) {
            ASSERT_THAT(line, testing::StartsWith("Font not found: "));
            // "Font not found: " is 16 characters long, so the path runs from index 16 up to the
            // first semicolon. filename() then drops the temporary folder, whose name changes from
            // run to run. The assert above keeps substr from starting past the end of a shorter
            // line.
            said_files.push_back(
                std::filesystem::path(line.substr(16, line.find(';') - 16)).filename());
        }
        EXPECT_EQ(said_files, c.said);

        const UiFonts& fonts = ui.app.resource<UiFonts>();
        // All four fonts have to exist even in the case without a single file, and U+FFFD must be
        // what they fall back to.
        for (const ImFont* font : {fonts.body, fonts.strong, fonts.mono, fonts.small}) {
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->FallbackChar, IM_UNICODE_CODEPOINT_INVALID);
            EXPECT_EQ(font->FindGlyph(IM_UNICODE_CODEPOINT_INVALID), font->FallbackGlyph);
        }
        // ImGui tries '?' as the fallback when a font has no U+FFFD, so a symbol that came out as
        // this glyph would mean the replacement glyph was not in place.
        const ImFontGlyph* question = fonts.body->FindGlyphNoFallback('?');
        for (const std::string_view label : kSymbolLabels) {
            for (const unsigned cp : gui_code_points(label)) {
                EXPECT_NE(fonts.body->FindGlyph(static_cast<ImWchar>(cp)), question) << label;
            }
        }
        EXPECT_TRUE(ui.drawn("🚪 Exit"));
    }
}

// Starts each test with the width field focused and holding its initial "1920".
class SizeFieldPaste : public testing::Test {
  protected:
    SizeFieldPaste() {
        ui_.frame(2);
        ui_.click("💻 Display");
        ui_.click("💻 Manage Displays");
        ui_.click("##width");
    }
    /// Ctrl+A, then `keys` with Ctrl held, in the focused field.
    void shortcuts(std::initializer_list<KeyCode> keys) {
        ui_.key(KeyCode::ControlLeft, true);
        // Selecting everything makes a paste replace the old text. Without it the field, already
        // full with four digits, would have no room for a paste.
        ui_.tap(KeyCode::KeyA);
        for (const KeyCode k : keys) {
            ui_.tap(k);
        }
        ui_.key(KeyCode::ControlLeft, false);
        ui_.frame();
    }

    ::test_support::TempFolder home_;
    // Declared after home_, whose path it needs: members are destroyed in reverse order, so the
    // folder outlives the driver.
    ControllerUiDriver ui_{home_.path()};
};

TEST_F(SizeFieldPaste, TakesTheWindowsClipboardCutToFourCodePointsAndNothingThatIsNotText) {
    // The limit counts code points and not bytes: "€" takes three bytes, so "€€€€" fits with
    // twelve. Line breaks are dropped before the cut, or "12\n34\n56" would leave "123".
    const struct {
        const char* name;
        std::optional<std::string> clipboard;
        std::string width;
    } cases[] = {
        {"no text on the clipboard", std::nullopt, "1920"},
        {"bytes that are not UTF-8",
         "\xff\xfe"
         "12",
         "1920"},
        {"longer than the field takes", "3840x2160", "3840"},
        {"four code points of more bytes", "€€€€€€", "€€€€"},
        {"line breaks, which a line drops", "12\n34\n56", "1234"},
    };
    // The cases share one field and run in order. The two refused pastes come first, while the
    // field still holds "1920"; moved behind the others, they would find the text of an earlier
    // paste.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.windows->clipboard = c.clipboard;
        shortcuts({KeyCode::KeyV});
        EXPECT_EQ(ui_.ui().custom_width, c.width);
    }
}

TEST_F(SizeFieldPaste, ACopyGoesToTheWindowsClipboard) {
    // Another text is there first, so a clipboard left alone cannot pass for a copy.
    ui_.windows->clipboard = "other";
    shortcuts({KeyCode::KeyC});
    EXPECT_EQ(ui_.windows->clipboard, "1920");
}

}  // namespace
}  // namespace skyloom
