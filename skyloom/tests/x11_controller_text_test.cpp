// The controller window's text in the workspace started as tools/demo
// starts it on the fixture: pastes from the desktop's clipboard, which xclip
// owns (stopped for a while, too) or a client of the test sends in parts,
// and copies that reach it; and the Exit button's symbol as OpenGL
// draws it, next to a "?" typed into a field of the same font.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "controller_ui/fonts/ui_fonts.hpp"
#include "controller_ui_driver.hpp"
#include "platform/fake/x11_clipboard_owner.hpp"
#include "started_program.hpp"
#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"
#include "x11_desktop.hpp"

namespace skyloom {
namespace {

using namespace std::chrono_literals;

using desktop::kRightX;
using desktop::xdotool;

// The GUI's frame padding: where a button's or a field's text starts.
constexpr glm::vec2 kPadding{4.0F, 3.0F};

void click(glm::vec2 at) {
    xdotool(fmt::format("mousemove {} {} mousedown 1 sleep 0.2 mouseup 1 sleep 0.5",
                        kRightX + static_cast<int>(at.x), static_cast<int>(at.y)));
}

/// Ctrl held over the keys, each down long enough for a frame to see it.
void with_ctrl(const std::vector<std::string>& keys) {
    std::string args = "keydown ctrl sleep 0.2";
    for (const std::string& k : keys) {
        args += fmt::format(" keydown {0} sleep 0.2 keyup {0} sleep 0.2", k);
    }
    xdotool(args + " keyup ctrl sleep 0.3");
}

/// xclip owns the clipboard with these bytes as the target type, until
/// another client takes it.
void own_clipboard(const std::string& type, const std::string& bytes) {
    const ::test_support::TempFolder temp;
    const auto file = temp.path() / "bytes";
    ::test_support::write_file(file, bytes);
    // xclip reads the file, then leaves a copy of itself that serves it.
    auto xclip = ::test_support::ChildProcess::spawn(
        {.argv = {"xclip", "-selection", "clipboard", "-t", type, "-i", file.string()},
         .output = "/dev/null"});
    ASSERT_TRUE(xclip) << xclip.error();
    ASSERT_EQ(xclip->wait_for_exit(desktop::kCommandLimit), 0);
}

/// xclip owning the clipboard with the text, in the foreground so it can
/// be stopped, until another client takes it.
std::optional<::test_support::ChildProcess> own_clipboard_stoppably(
    const ::test_support::TempFolder& folder, const std::string& text) {
    const std::filesystem::path file = folder.path() / "clipboard.txt";
    ::test_support::write_file(file, text);
    auto xclip =
        ::test_support::ChildProcess::spawn({.argv = {"xclip", "-selection", "clipboard", "-t",
                                                      "UTF8_STRING", "-quiet", file.string()}});
    EXPECT_TRUE(xclip.has_value()) << xclip.error();
    return xclip ? std::optional(std::move(*xclip)) : std::nullopt;
}

/// Stops the owner with SIGSTOP, as a debugger or a hang would.
void stop(::test_support::ChildProcess& owner) {
    owner.signal(SIGSTOP);
    ASSERT_TRUE(owner.wait_for_stop(10s));
}

/// The clipboard's text once it is `expected`, or what it was when the wait
/// ran out; a read of an owner that does not answer gives up.
std::string clipboard_text_once(const std::string& expected) {
    std::string text;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
        text = ::test_support::command_output({"xclip", "-selection", "clipboard", "-o"}, 2s,
                                              platform::StandardError::Discarded)
                   .value_or("");
        if (text == expected) {
            break;
        }
    }
    return text;
}

/// Centres of the items, clicked one after another in the headless driver
/// (same fonts, size and corner as the program, and one screen).
std::vector<glm::vec2> centres_after_clicks(std::initializer_list<const char*> labels) {
    ::test_support::TempFolder home;
    test_support::ControllerUiDriver::Options options;
    options.screens = true;
    test_support::ControllerUiDriver ui(home.path(), options);
    ui.show({1});
    ui.frame(3);
    std::vector<glm::vec2> out;
    for (const char* label : labels) {
        out.push_back(ui.item(label).center());
        ui.click(label);
        ui.frame(3);
    }
    return out;
}

/// The workspace started with its Width field (Manage Displays) edited.
void start_editing_width(StartedProgram& run) {
    const std::vector<glm::vec2> clicks =
        centres_after_clicks({"💻 Display", "💻 Manage Displays", "##width"});
    ASSERT_NO_FATAL_FAILURE(start_as_demo(run, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
    for (const glm::vec2 at : clicks) {
        ASSERT_NO_FATAL_FAILURE(click(at));
    }
}

TEST(ControllerTextOnX11, PasteTakesTheDesktopsClipboardCutToTheFieldAndACopyReachesIt) {
    StartedProgram run;
    ASSERT_NO_FATAL_FAILURE(start_editing_width(run));
    const struct {
        const char* name;
        std::string type;
        std::string bytes;
        std::string width;  ///< the field's text after the paste
    } cases[] = {
        // A PNG's signature: what a paste of a picture gets.
        {"no text", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), "1920"},
        {"longer than the field takes", "UTF8_STRING", "3840x2160", "3840"},
        {"more bytes than the field takes", "UTF8_STRING", "€€€€€€", "€€€€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(own_clipboard(c.type, c.bytes));
        // Select all, paste, then copy what the field holds.
        ASSERT_NO_FATAL_FAILURE(with_ctrl({"a", "v", "a", "c"}));
        EXPECT_EQ(clipboard_text_once(c.width), c.width) << run.output();
    }
}

TEST(ControllerTextOnX11, APasteGivesUpOnAStoppedOwnerAndTheFramesGoOn) {
    StartedProgram run;
    ASSERT_NO_FATAL_FAILURE(start_editing_width(run));
    ::test_support::TempFolder folder;
    {
        SCOPED_TRACE("stopped through the paste and the copy after it");
        auto xclip = own_clipboard_stoppably(folder, "2560x1440");
        ASSERT_TRUE(xclip);
        ASSERT_EQ(clipboard_text_once("2560x1440"), "2560x1440");
        ASSERT_NO_FATAL_FAILURE(stop(*xclip));
        // The copy after the paste is served only by frames that still come.
        ASSERT_NO_FATAL_FAILURE(with_ctrl({"a", "v", "a", "c"}));
        EXPECT_EQ(clipboard_text_once("1920"), "1920") << run.output();
        xclip->signal(SIGCONT);
        const std::string output = run.output();
        const std::string line =
            "Nothing pasted: the clipboard's owner did not hand its text over within 250 ms";
        EXPECT_NE(output.find(line), std::string::npos) << output;
        EXPECT_EQ(output.find(line), output.rfind(line)) << output;
    }
    {
        SCOPED_TRACE("stopped through one paste, then going on");
        auto xclip = own_clipboard_stoppably(folder, "3200x1800");
        ASSERT_TRUE(xclip);
        ASSERT_EQ(clipboard_text_once("3200x1800"), "3200x1800");
        ASSERT_NO_FATAL_FAILURE(stop(*xclip));
        ASSERT_NO_FATAL_FAILURE(with_ctrl({"a", "v"}));
        xclip->signal(SIGCONT);
        ASSERT_NO_FATAL_FAILURE(with_ctrl({"a", "v", "a", "c"}));
        EXPECT_EQ(clipboard_text_once("3200"), "3200") << run.output();
    }
    {
        SCOPED_TRACE("300 kB through INCR");
        std::string text = "2048";
        text.resize(300'000, '0');
        constexpr std::size_t kPart = 64 * 1024;
        platform::fake::X11ClipboardOwner owner(platform::fake::ClipboardOffer{text, kPart});
        ASSERT_TRUE(owner.owns());
        ASSERT_NO_FATAL_FAILURE(with_ctrl({"a", "v", "a", "c"}));
        EXPECT_EQ(clipboard_text_once("2048"), "2048") << run.output();
        // Every part was asked for, the short and the empty last ones too.
        EXPECT_EQ(owner.parts_sent(), text.size() / kPart + 2);
    }
}

/// A cell of the desktop: where its pixels are brighter than the GUI's
/// frames, as the GUI's white text is.
std::vector<bool> ink(glm::ivec2 at, glm::ivec2 size) {
    const auto pixels = desktop::right_pixels({at.x, at.y, size.x, size.y});
    std::vector<bool> out(static_cast<std::size_t>(size.x * size.y), false);
    for (std::size_t i = 0; i < out.size() && i < pixels.size(); ++i) {
        out[i] = std::min({pixels[i][0], pixels[i][1], pixels[i][2]}) > 150;
    }
    return out;
}

std::string drawn(const std::vector<bool>& cell, int width) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        out += cell[i] ? '#' : '.';
        if ((i + 1) % static_cast<std::size_t>(width) == 0) {
            out += '\n';
        }
    }
    return out;
}

TEST(ControllerTextOnX11, TheExitButtonsSymbolIsNotTheQuestionMark) {
    // Where the items lie with the display section open, and how wide a
    // "?" is.
    glm::vec2 display{0.0F};
    glm::vec2 exit_text{0.0F};
    glm::vec2 field{0.0F};
    glm::vec2 field_text{0.0F};
    glm::vec2 version{0.0F};
    glm::ivec2 cell{0};
    {
        ::test_support::TempFolder home;
        test_support::ControllerUiDriver ui(home.path());
        ui.frame(3);
        display = ui.item("💻 Display").center();
        ui.click("💻 Display");
        ui.frame(3);
        exit_text = ui.item("🚪 Exit").min + kPadding;
        field = ui.item("##layout_name").center();
        field_text = ui.item("##layout_name").min + kPadding;
        version = ui.item("Version: 0.0.1").center();
        const ImFont* body = ui.app.resource<UiFonts>().body;
        cell = {static_cast<int>(body->FindGlyph('?')->AdvanceX), static_cast<int>(body->FontSize)};
    }
    StartedProgram run;
    ASSERT_NO_FATAL_FAILURE(start_as_demo(run, SKYLOOM_PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM));
    ASSERT_NO_FATAL_FAILURE(click(display));
    ASSERT_NO_FATAL_FAILURE(click(field));
    xdotool("type --delay 100 ?");
    // A click on a label ends the edit: no text cursor, no item hovered.
    ASSERT_NO_FATAL_FAILURE(click(version));
    std::this_thread::sleep_for(300ms);

    const std::vector<bool> question = ink(glm::ivec2(glm::floor(field_text)), cell);
    const std::vector<bool> symbol = ink(glm::ivec2(glm::floor(exit_text)), cell);
    ASSERT_GT(std::count(question.begin(), question.end(), true), 10)
        << "no \"?\" typed:\n"
        << drawn(question, cell.x) << run.output();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        differing += symbol[i] != question[i] ? 1U : 0U;
    }
    EXPECT_GT(differing, 12U) << "the symbol:\n"
                              << drawn(symbol, cell.x) << "the question mark:\n"
                              << drawn(question, cell.x);
}

}  // namespace
}  // namespace skyloom
