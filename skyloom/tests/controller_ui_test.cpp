/*
 * Tests the controller window headless: input is pushed into a fake window, the driver runs
 * frames, and the checks look at the items drawn last, the settings files, the events and the
 * app's resources. Items are found by label in draw order, so where a label repeats, the index or
 * the sections left open decide which one is clicked. The window needs two frames before it can be
 * clicked, and a section must be open before its content is found. Item positions belong to the
 * last frame, so tests that need one later keep a copy.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common_skf/captured_lines.hpp"
#include "controller_ui/widgets/key_binding_editor.hpp"
#include "controller_ui_driver.hpp"
#include "plugins/input_controller_plugin.hpp"
#include "settings/glass_state.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using engine::KeyCode;
using test_support::ControllerUiDriver;
using test_support::drain;

// Binary mode keeps the bytes as they are, which the byte-for-byte comparison needs. A file that
// cannot be opened gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The controller window as the GUI keeps it.
const ImGuiWindow& menu_window(ControllerUiDriver& ui) {
    // ImGui works on one current context, and a test may hold two drivers, so the context is
    // chosen before each lookup.
    ImGui::SetCurrentContext(ui.app.resource<engine::UiContext>().context.get());
    const ImGuiWindow* window = ImGui::FindWindowByName("⚙");
    if (window == nullptr) {
        throw std::runtime_error("no controller window");
    }
    return *window;
}
glm::vec2 vec(ImVec2 v) { return {v.x, v.y}; }

// Reads the file and not the store's value in memory, so it shows what was really saved. Text that
// does not parse is recorded as a failure and gives a default T, which lets the test run on.
template <typename T>
T stored(ControllerUiDriver& ui) {
    const auto& store = ui.store<T>();
    auto read = common_skf::from_json<T>(file_text(store.path()));
    EXPECT_TRUE(read) << store.name();
    return read ? *read : T{};
}

// One driver over an empty settings folder for each test, with helpers to open sections and to
// read the text beside a label.
class ControllerUi : public testing::Test {
  protected:
    ::test_support::TempFolder home_;
    // Must follow home_: the path is needed to construct the driver, and the folder has to outlive
    // it.
    ControllerUiDriver ui_{home_.path()};

    // Clicks in the given order, looking each label up in the frame after the previous click. A
    // nested header such as "Sensitivity" must therefore come after its parent, since a label not
    // drawn makes click throw.
    void open_sections(std::initializer_list<std::string_view> labels) {
        ui_.frame(2);  // a window appears in its second frame
        for (const std::string_view label : labels) {
            ui_.click(label);
        }
    }
    /// The text drawn right after the n-th item with this label.
    std::string text_after(std::string_view label, std::size_t n = 0) {
        const DrawnItem* at = ui_.items().find(label, n);
        if (at == nullptr || at + 1 == ui_.items().end()) {
            return "<none>";
        }
        return (at + 1)->label;
    }
    ImGuiIO& io() {
        ImGui::SetCurrentContext(ui_.app.resource<engine::UiContext>().context.get());
        return ImGui::GetIO();
    }
};

TEST_F(ControllerUi, FontsAreDejaVuWithTheSymbolsMerged) {
    ui_.frame();
    const ImFontAtlas& atlas = *io().Fonts;
    // Stops the test here on a wrong count, as fonts 0 and 3 are indexed below.
    ASSERT_EQ(atlas.Fonts.Size, 4);
    EXPECT_TRUE(atlas.IsBuilt());
    const ImFont* body = atlas.Fonts[0];
    EXPECT_EQ(body, ui_.app.resource<UiFonts>().body);
    EXPECT_EQ(body->FontSize, 16.0F);
    EXPECT_EQ(atlas.Fonts[3]->FontSize, 12.0F);
    for (const ImWchar symbol : {ImWchar{0x2699}, ImWchar{0x2139}, ImWchar{0x2328}}) {
        SCOPED_TRACE(symbol);
        // The plain lookup would return the fallback glyph for a missing symbol and so never null.
        EXPECT_NE(body->FindGlyphNoFallback(symbol), nullptr);
    }
}

TEST(ControllerUiFonts, AMissingFileGetsTheDefaultFontAndOneLine) {
    ::test_support::TempFolder home;
    ::test_support::TempFolder fonts;
    // Copies two fonts and leaves out DejaVuSansMono.ttf, so exactly one file is missing. The
    // system's DejaVu fonts must be installed, or the copy throws.
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        std::filesystem::copy_file(std::filesystem::path("/usr/share/fonts/truetype/dejavu") / name,
                                   fonts.path() / name);
    }
    // Begins capturing before the driver exists, so the message is caught whether it is printed
    // during set-up or in a frame.
    common_skf::CapturedLines lines;
    ControllerUiDriver::Options options;
    options.plugin.font_folder = fonts.path();
    ControllerUiDriver ui(home.path(), options);
    ui.frame(3);
    EXPECT_THAT(lines.err(), testing::ElementsAre("Font not found: " +
                                                  (fonts.path() / "DejaVuSansMono.ttf").string() +
                                                  "; the default font is used"));
    ImGui::SetCurrentContext(ui.app.resource<engine::UiContext>().context.get());
    // Still four fonts: the default one fills the missing place, so the positions of the others do
    // not shift.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 4);
    EXPECT_TRUE(ui.drawn("Global Hotkey Bindings"));
}

TEST_F(ControllerUi, OpensAtItsSavedCornerAndRemembersADrag) {
    ui_.frame(3);
    // A copy, because its position is compared after many more frames.
    const DrawnItem first = ui_.item("💻 Display");
    EXPECT_EQ(stored<AppSettings>(ui_).menu_position, std::make_pair(50.0F, 50.0F));
    // The title bar lies above the first header.
    const glm::vec2 grab{first.center().x, first.min.y - 12.0F};
    ui_.move_to(grab);
    ui_.button(true);
    // Four steps of (25, 10) move the window by (100, 40), from (50, 50) to the (150, 90) expected
    // below.
    for (int step = 1; step <= 4; ++step) {
        ui_.move_to(grab + glm::vec2(25.0F, 10.0F) * static_cast<float>(step));
        // Saved in every frame the corner moved.
        EXPECT_EQ(stored<AppSettings>(ui_).menu_position,
                  ui_.store<AppSettings>().value().menu_position);
    }
    ui_.button(false);
    ui_.frame();
    EXPECT_EQ(stored<AppSettings>(ui_).menu_position, std::make_pair(150.0F, 90.0F));

    // A second driver on the same folder starts from the saved file, as a restart would.
    ControllerUiDriver again(home_.path());
    EXPECT_EQ(again.store<AppSettings>().value().menu_position, std::make_pair(150.0F, 90.0F));
    again.frame(3);
    // The header has moved by exactly the drag, so the saved corner is really used to place the
    // window and not just loaded.
    EXPECT_EQ(again.item("💻 Display").min, first.min + glm::vec2(100.0F, 40.0F));

    // Collapsed by its arrow, a square of the font's size inside the title
    // bar's padding, its drag is remembered the same way.
    const ImGuiWindow& window = menu_window(again);
    const glm::vec2 padding = vec(ImGui::GetStyle().FramePadding);
    const float bar = window.TitleBarHeight();
    // The title bar is as high as the font plus the padding above and below, so the last term is
    // half the font size: with a font of 16 it adds 8, which is the middle of the arrow.
    again.click_at(vec(window.Pos) + padding + (bar - 2.0F * padding.y) / 2.0F);
    again.frame();
    ASSERT_TRUE(window.Collapsed);
    // Three bar heights to the right is clear of the arrow, so the press drags the window instead
    // of opening it again.
    const glm::vec2 title = vec(window.Pos) + glm::vec2(bar * 3.0F, bar / 2.0F);
    again.move_to(title);
    again.button(true);
    again.move_to(title + glm::vec2(30.0F, 20.0F));
    again.button(false);
    // The drag of (30, 20) is added to the (150, 90) saved before; collapsing did not change the
    // corner.
    EXPECT_EQ(stored<AppSettings>(again).menu_position, std::make_pair(180.0F, 110.0F));
}

// Runs the same clicks twice, first on an untouched window and then on one whose grip was dragged.
TEST(ControllerUiSize, FitsTheOpenSectionsUnlessSizedByHand) {
    for (const bool by_hand : {false, true}) {
        SCOPED_TRACE(by_hand ? "sized with the grip" : "as drawn");
        ::test_support::TempFolder home;
        ControllerUiDriver ui(home.path());
        ui.frame(3);
        // ImGui keeps a window object for as long as its context lives, so this reference shows
        // the size and position after each later frame.
        const ImGuiWindow& window = menu_window(ui);
        const glm::vec2 corner = vec(window.Pos);
        if (by_hand) {
            // The grip fills the bottom right corner.
            const glm::vec2 grip = corner + vec(window.SizeFull) - 4.0F;
            ui.move_to(grip);
            // Pressed 4 points inside the corner and dragged by (20, 60), which marks the window
            // as sized by hand.
            ui.button(true);
            ui.move_to(grip + glm::vec2(20.0F, 60.0F));
            ui.button(false);
        }
        // Taken after the drag, so in the second pass it is the size chosen by hand.
        const glm::vec2 closed = vec(window.SizeFull);
        ui.click("💻 Display");
        const glm::vec2 open = vec(window.SizeFull);
        EXPECT_GT(open.y, closed.y);
        ui.click("💻 Display");
        // Opening the section makes the window taller in both passes. Closing it brings the
        // untouched window back to its former size, while the one sized by hand keeps the larger
        // size.
        EXPECT_EQ(vec(window.SizeFull), by_hand ? open : closed);
        EXPECT_EQ(vec(window.Pos), corner);
    }
}

TEST_F(ControllerUi, SectionsFollowTheGlasses) {
    const std::set<std::string> top_level{"💻 Display",          "👓 Glasses",
                                          "🔄 Calibration",      "Global Hotkey Bindings",
                                          "Input Key Bindings", "🚪 Exit"};
    // Collects the known headers in the order drawn, so the checks cover their order as well as
    // their presence. Plain text with the same label is left out by interactive().
    const auto drawn_top_level = [&] {
        std::vector<std::string> labels;
        for (const DrawnItem& item : ui_.items()) {
            if (item.interactive() && top_level.contains(item.label)) {
                labels.push_back(item.label);
            }
        }
        return labels;
    };
    open_sections({"👓 Glasses"});
    EXPECT_THAT(drawn_top_level(),
                testing::ElementsAre("💻 Display", "👓 Glasses", "Global Hotkey Bindings",
                                     "Input Key Bindings", "🚪 Exit"));
    EXPECT_EQ(text_after("👓 Glasses"), "No glasses connected");
    EXPECT_TRUE(ui_.drawn("Version: 0.0.1"));

    // Inserting the resource is enough to make the window treat glasses as connected; this fixture
    // runs without the glasses plugin.
    ui_.app.insert_resource(load_glass_state("XREAL Air"));
    ui_.frame();
    EXPECT_THAT(drawn_top_level(),
                testing::ElementsAre("💻 Display", "👓 Glasses", "🔄 Calibration",
                                     "Global Hotkey Bindings", "Input Key Bindings", "🚪 Exit"));
    EXPECT_FALSE(ui_.drawn("No glasses connected"));
    // The space in the name given above is shown as an underscore.
    EXPECT_EQ(text_after("👓 Glasses"), "Glasses: XREAL_Air");
}

TEST_F(ControllerUi, NothingIsDrawnWithoutExactlyOnePrimaryWindow) {
    ui_.frame(2);
    ASSERT_TRUE(ui_.drawn("🚪 Exit"));
    // Starts after the first frames, so the silence checked at the end is that of the frames
    // without a usable window.
    common_skf::CapturedLines lines;
    // Now there are two primary windows; below, both are removed and there is none. In each case
    // the item list must be emptied, not left as the last good frame filled it.
    const engine::Entity second = ui_.app.world().spawn(engine::Window{}, engine::PrimaryWindow{});
    ui_.frame(2);
    EXPECT_EQ(ui_.items().size(), 0u);
    ui_.app.world().despawn(second);
    ui_.app.world().despawn(ui_.window);
    ui_.frame(2);
    EXPECT_EQ(ui_.items().size(), 0u);
    EXPECT_TRUE(lines.out().empty());
    EXPECT_TRUE(lines.err().empty());
}

TEST_F(ControllerUi, EveryHeaderOpenDrawsNoIdentityTwice) {
    // Comes before the sections are opened, because the calibration header is drawn only when
    // there is a glass state.
    ui_.app.insert_resource(load_glass_state("XREAL Air"));
    // Lower sections first, so the headers above stay in view.
    open_sections({"Input Key Bindings", "Sensitivity", "Instructions", "Global Hotkey Bindings",
                   "🔄 Calibration", "👓 Glasses", "💻 Display"});
    ui_.click("ℹ Help");
    for (int frame = 0; frame < 10; ++frame) {
        ui_.frame();
        // A new set for each frame: identities repeat from frame to frame, but two interactive
        // items of one frame must not share one, or ImGui would confuse their input.
        std::set<std::uint32_t> ids;
        for (const DrawnItem& item : ui_.items()) {
            if (item.interactive()) {
                EXPECT_TRUE(ids.insert(item.id).second) << item.label;
            }
        }
    }
    // Twelve navigation actions and three hotkeys, one Edit button for each row.
    EXPECT_EQ(std::count_if(ui_.items().begin(), ui_.items().end(),
                            [](const DrawnItem& i) { return i.label == "🖊 Edit"; }),
              15);
    EXPECT_TRUE(ui_.drawn("Walk Speed"));
    EXPECT_TRUE(ui_.drawn("Supported modifiers: Ctrl, Alt, Shift, Super"));
}

TEST_F(ControllerUi, SliderDragSavesInEveryFrameItChanges) {
    open_sections({"Input Key Bindings", "Sensitivity"});
    // A point of the rotation's slider is less than the 0.001 its value
    // shows: without a step, each one still moves the value.
    const struct {
        const char* label;
        float InputController::*field;
        float points_per_step;
        float min;
        float max;
    } cases[] = {
        {"Walk Speed", &InputController::walk_speed, 30.0F, 1.0F, 10.0F},
        {"Rotation Sensitivity", &InputController::rotation_sensitivity, 1.0F, 0.02F, 0.1F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const DrawnItem slider = ui_.item(c.label);
        // A quarter of the way along, which leaves room for the whole drag to the right: 5 steps
        // of 30 points make 150 for the walk speed.
        const glm::vec2 start{slider.min.x + (slider.max.x - slider.min.x) / 4.0F,
                              slider.center().y};
        ui_.move_to(start);
        ui_.button(true);
        const auto value = [&] { return ui_.store<InputController>().value().*c.field; };
        // Read after the press, so the jump of the value to the pressed point does not count as a
        // change.
        float last = value();
        int changes = 0;
        for (int step = 1; step <= 5; ++step) {
            ui_.move_to(start + glm::vec2(c.points_per_step * static_cast<float>(step), 0.0F));
            changes += value() != last ? 1 : 0;
            last = value();
            // Checked inside the loop, while the button is still down, so a save made only on
            // release would fail.
            EXPECT_EQ(stored<InputController>(ui_).*c.field, last);
        }
        ui_.button(false);
        EXPECT_EQ(changes, 5);
        // The value must end strictly inside its bounds; at a bound it would stop changing and the
        // count above would say nothing about small steps.
        EXPECT_GT(last, c.min);
        EXPECT_LT(last, c.max);
    }
}

TEST(ControllerUiSliders, AHandEditedSpeedIsShownAndSavedAtItsBound) {
    ::test_support::TempFolder home;
    {
        ::test_support::ScopedEnvVar config("XDG_CONFIG_HOME", home.path().string());
        // Written under a variable of its own for the folder, in a block that ends before the
        // driver starts and sets the same variable again.
        auto store = common_skf::load_persistent(kInputControllerStore, input_controller_default());
        store.value_mut().walk_speed = 40.0F;
        store.value_mut().rotation_sensitivity = 0.0F;
        ASSERT_TRUE(store.save());
    }
    ControllerUiDriver ui(home.path());
    ui.frame(2);
    ui.click("Input Key Bindings");
    // Opening the outer section does not yet draw the sliders, so the out-of-range 40 is still in
    // the file.
    EXPECT_EQ(stored<InputController>(ui).walk_speed, 40.0F);  // not shown yet
    ui.click("Sensitivity");
    // Drawing the slider is what brings the value into range and saves it, with no input on the
    // slider itself: 40 becomes 10 and, below, 0 becomes 0.02.
    EXPECT_EQ(stored<InputController>(ui).walk_speed, 10.0F);
    EXPECT_EQ(stored<InputController>(ui).rotation_sensitivity, 0.02F);
}

TEST_F(ControllerUi, ResetsHelpAndExit) {
    // Changes values of several kinds, a number, a missing binding and a mouse button, and saves
    // them, so that a reset which forgets one of them is noticed.
    auto& input = ui_.store<InputController>();
    input.value_mut().sensitivity = 3.0F;
    input.value_mut().run_speed = 20.0F;
    input.value_mut().key_bindings.erase(InputAction::Forward);
    input.value_mut().mouse_key_grab_to_move = engine::MouseButton::middle();
    ASSERT_TRUE(input.save());
    auto& hotkeys = ui_.store<GlobalHotKeys>();
    hotkeys.value_mut().hotkeys[HotKeyEvent::Recenter] =
        KeyCombination{KeyValue::key(KeyCode::KeyK)};
    ASSERT_TRUE(hotkeys.save());

    open_sections({"Global Hotkey Bindings"});
    ui_.click("🔄 Reset to Defaults");
    EXPECT_EQ(stored<GlobalHotKeys>(ui_), global_hot_keys_default());
    ui_.click("ℹ Help");
    EXPECT_TRUE(ui_.drawn("Press clear to remove the hotkey"));
    ui_.click("ℹ Help");
    EXPECT_FALSE(ui_.drawn("Press clear to remove the hotkey"));
    EXPECT_FALSE(ui_.ui().show_hotkey_help);
    // Closes this section before the next one opens: both have a button "🔄 Reset to Defaults", and
    // click takes the first one drawn.
    ui_.click("Global Hotkey Bindings");

    ui_.click("Input Key Bindings");
    ui_.click("🔄 Reset to Defaults");
    const InputController reset = stored<InputController>(ui_);
    EXPECT_EQ(reset, input_controller_default());
    // The comparison above would still hold if the defaults themselves changed; these fixed
    // numbers would not.
    EXPECT_EQ(reset.sensitivity, 1.0F);
    EXPECT_EQ(reset.rotation_sensitivity, 0.02F);
    EXPECT_EQ(reset.walk_speed, 5.0F);
    EXPECT_EQ(reset.run_speed, 15.0F);
    EXPECT_EQ(reset.mouse_key_grab_to_move, engine::MouseButton::left());
    ui_.click("Input Key Bindings");

    // Both readers are attached before the click whose events they have to see.
    engine::EventReader<engine::AppExit> exits;
    exits.attach(ui_.app.resource<engine::Events<engine::AppExit>>());
    engine::EventReader<ipc_messages::ClientMessage> sent;
    sent.attach(ui_.app.resource<engine::Events<ipc_messages::ClientMessage>>());
    ui_.click("🚪 Exit");
    EXPECT_THAT(drain(exits), testing::ElementsAre(engine::AppExit::success()));
    EXPECT_EQ(ui_.app.exit_requested(), engine::AppExit::success());
    // Exit ends the app by its own exit event and sends no client message along with it.
    EXPECT_THAT(drain(sent), testing::IsEmpty());
}

TEST(ControllerUiOverScreens, AClickOnTheWindowOverAScreenHoldsNothing) {
    ::test_support::TempFolder home;
    ControllerUiDriver::Options options;
    options.screens = true;
    ControllerUiDriver ui(home.path(), options);
    ui.show({1});
    // The controller window must have been drawn before its header can be looked up.
    ui.frame(2);
    // The header's right end lies over the screen, which fills the view's middle.
    const DrawnItem header = ui.item("Global Hotkey Bindings");
    const glm::vec2 on_header{header.max.x - 10.0F, header.center().y};
    // Guards the set-up: a header too high up would not lie over the screen, and the checks below
    // would pass without testing anything.
    ASSERT_GT(on_header.y, 110.0F);
    ui.click_at(on_header);
    ui.frame();
    // Neither the hold nor the desktop pointer may react, although the screen lies under the
    // click.
    EXPECT_FALSE(ui.app.resource<AppState>().hold.has_value());
    EXPECT_TRUE(ui.pointer.moves().empty());
    EXPECT_TRUE(ui.drawn("Back to Skyloom"));  // the GUI took the click

    // Below the window the same press holds the screen (its release lets go
    // again), and the click moves the desktop pointer.
    ui.move_to({on_header.x, 700.0F});
    // The counterpart to the click above: the same pointer column, but outside the window, so it
    // shows that the screen does react when the GUI is not in the way.
    ui.button(true);
    EXPECT_TRUE(ui.app.resource<AppState>().hold.has_value());
    ui.button(false);
    EXPECT_EQ(ui.pointer.moves().size(), 1u);
}

TEST(ControllerUiOverScreens, NavigationPausesWhileThePointerIsOverTheWindow) {
    ::test_support::TempFolder home;
    ControllerUiDriver::Options options;
    options.screens = true;
    ControllerUiDriver ui(home.path(), options);
    engine::Query<engine::Entity, const engine::Transform&, engine::With<engine::Camera>> cameras(
        ui.app.world());
    const engine::Entity camera = std::get<0>(*cameras.begin());
    // Names the camera that was spawned with the screens as the app's camera; no screen is shown
    // in this test.
    ui.app.resource<AppState>().camera = camera;
    ui.frame(2);
    // Looks the transform up again at each call, so it gives the camera's present position.
    const auto position = [&] {
        return ui.app.world().get<engine::Transform>(camera)->translation;
    };
    const glm::vec3 start = position();

    ui.move_to(ui.item("Global Hotkey Bindings").center());
    // The key stays down through both halves, so the pointer's place is the one thing that differs
    // between standing still and moving.
    ui.key(KeyCode::KeyW, true);
    ui.frame(10);
    EXPECT_EQ(position(), start);

    // The same point column as the view's middle and below the controller window.
    ui.move_to({960.0F, 700.0F});
    ui.frame(10);
    EXPECT_NE(position(), start);
    ui.key(KeyCode::KeyW, false);
}

TEST(KeyBindingEditor, FormatsCombinations) {
    // The two formats differ for the empty combination alone, where a recording shows its prompt;
    // the other cases must agree.
    const struct {
        KeyCombination keys;
        std::string combination;
        std::string recording;
    } cases[] = {
        {{}, "", "Press keys..."},
        {{KeyValue::key(KeyCode::KeyW)}, "KeyW", "KeyW"},
        {{KeyValue::key(KeyCode::SuperLeft), KeyValue::key(KeyCode::KeyE)},
         "SuperLeft + KeyE",
         "SuperLeft + KeyE"},
        {{KeyValue::unidentified({NativeKeyCode::Kind::Xkb, 38})},
         "Unidentified(Xkb(38))",
         "Unidentified(Xkb(38))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combination);
        EXPECT_EQ(format_key_combination(c.keys), c.combination);
        EXPECT_EQ(format_recording(c.keys), c.recording);
    }
}

// Starts with both binding lists open, and adds helpers that work on a row by its description.
class KeyBindings : public ControllerUi {
  protected:
    // The input list is opened first because it lies lower: opening the hotkeys above it
    // afterwards does not hinder that click.
    void SetUp() override { open_sections({"Input Key Bindings", "Global Hotkey Bindings"}); }

    /// The keys a row shows: the text after its description.
    std::string shown(std::string_view description) { return text_after(description); }
    // The Edit buttons all have the same label, so the search starts at the row's description and
    // takes the first one after it. If a row shows no Edit button, that is the button of a later
    // row.
    void edit(std::string_view description) {
        const DrawnItem* row = ui_.items().find(description);
        ASSERT_NE(row, nullptr) << description;
        for (const DrawnItem* item = row; item != ui_.items().end(); ++item) {
            if (item->label == "🖊 Edit") {
                ui_.click_at(item->center());
                ui_.frame();
                return;
            }
        }
        FAIL() << "no Edit after " << description;
    }
    void press(KeyCode key, std::uint32_t native = 0) { ui_.key(key, true, native); }
    void release(KeyCode key, std::uint32_t native = 0) { ui_.key(key, false, native); }
};

TEST_F(KeyBindings, AFreshInstallShowsTheDefaults) {
    // A fresh install binds one of the three hotkeys; the other two have no entry and show "Not
    // set".
    EXPECT_EQ(shown("Return focus to Skyloom window"), "SuperLeft + KeyE");
    EXPECT_EQ(shown("Bring the app to your current display"), "Not set");
    EXPECT_EQ(shown("Recenter the cursor"), "Not set");
    EXPECT_EQ(shown("Move forward"), "KeyW");
    EXPECT_EQ(shown("Hold Run key to move faster"), "ShiftLeft");
    EXPECT_EQ(shown("Sync Displays Positions of Skyloom and System"), "KeyP");
    EXPECT_TRUE(ui_.drawn("Bring App To CurrentDisplay"));
}

TEST_F(KeyBindings, EditRecordsAndEachButtonEndsTheEdit) {
    const auto input_file = [&] { return ui_.store<InputController>().path(); };
    const auto hotkey_file = [&] { return ui_.store<GlobalHotKeys>().path(); };
    struct Case {
        const char* name;
        std::string_view description;  ///< the row edited
        // Key changes in order, true for a press and false for a release; each gets a frame of its
        // own.
        std::vector<std::pair<KeyCode, bool>> keys;
        const char* button;
        std::string shows;
        // Whether the button writes the file of the row's own list.
        bool file_written;
    };
    // The cases run one after another on the same driver, so their bindings add up, and the checks
    // after the loop depend on this order. Saving an empty recording differs between the lists: an
    // input action keeps its old key, while a hotkey gets an empty combination. In the Ctrl case
    // the modifier is released before K is pressed, yet both are recorded, so a combination need
    // not be held together.
    const Case cases[] = {
        {"Cancel writes nothing",
         "Move right",
         {{KeyCode::KeyL, true}, {KeyCode::KeyL, false}},
         "❌ Cancel",
         "KeyD",
         false},
        {"input Save without keys keeps the binding", "Move forward", {}, "💾 Save", "KeyW", true},
        {"hotkey Save without keys stores an empty one",
         "Recenter the cursor",
         {},
         "💾 Save",
         "",
         true},
        {"Ctrl down, up, then K",
         "Move backward",
         {{KeyCode::ControlLeft, true},
          {KeyCode::ControlLeft, false},
          {KeyCode::KeyK, true},
          {KeyCode::KeyK, false}},
         "💾 Save",
         "ControlLeft + KeyK",
         true},
        {"Clear removes the binding",
         "Move left",
         {{KeyCode::KeyJ, true}, {KeyCode::KeyJ, false}},
         "🗑 Clear",
         "Not set",
         true},
        {"Clear removes the hotkey",
         "Return focus to Skyloom window",
         {},
         "🗑 Clear",
         "Not set",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's own file is written; the other list's stays away.
        const bool hotkey_row = c.description == "Recenter the cursor" ||
                                c.description == "Return focus to Skyloom window";
        const auto file = hotkey_row ? hotkey_file() : input_file();
        // With the file gone, its existence after the click shows whether that click saved. The
        // settings in memory are not affected.
        std::filesystem::remove(file);
        edit(c.description);
        EXPECT_EQ(shown(c.description), "Press keys...");
        // Found while the recording is still empty; the prompt is drawn in yellow like recorded
        // keys.
        const DrawnItem* recording = ui_.items().find("Press keys...");
        ASSERT_NE(recording, nullptr);
        EXPECT_EQ(recording->color, glm::vec4(1.0F, 1.0F, 0.0F, 1.0F));
        for (const auto& [key, down] : c.keys) {
            ui_.key(key, down);
        }
        ui_.click(c.button);
        EXPECT_EQ(shown(c.description), c.shows);
        // Each of the buttons must end the edit and clear the recording, or the next case would
        // start with old keys.
        EXPECT_FALSE(binding_edit_in_progress(ui_.ui()));
        EXPECT_TRUE(ui_.ui().recorded_keys.empty());
        EXPECT_EQ(std::filesystem::exists(file), c.file_written);
    }
    // Both files exist again at this point, since the last case of each list wrote its whole store
    // after the Cancel case had left the input file removed.
    const InputController input = stored<InputController>(ui_);
    EXPECT_EQ(input.key_bindings.at(InputAction::Forward),
              KeyCombination{KeyValue::key(KeyCode::KeyW)});
    EXPECT_EQ(input.key_bindings.at(InputAction::Back),
              (KeyCombination{KeyValue::key(KeyCode::ControlLeft), KeyValue::key(KeyCode::KeyK)}));
    EXPECT_FALSE(input.key_bindings.contains(InputAction::Left));
    const GlobalHotKeys hotkeys = stored<GlobalHotKeys>(ui_);
    // An empty combination is an entry with no keys and was shown as empty text; a cleared binding
    // has no entry at all and was shown as "Not set".
    EXPECT_EQ(hotkeys.hotkeys.at(HotKeyEvent::Recenter), KeyCombination{});
    EXPECT_FALSE(hotkeys.hotkeys.contains(HotKeyEvent::BackToSkyloom));
}

TEST_F(KeyBindings, CancelLeavesTheFilesByteForByte) {
    const std::string before = file_text(ui_.store<InputController>().path());
    edit("Move up");
    // Not released before Cancel, so the edit is dropped while a key is still down.
    press(KeyCode::KeyU);
    ui_.click("❌ Cancel");
    EXPECT_EQ(file_text(ui_.store<InputController>().path()), before);
    EXPECT_EQ(shown("Move up"), "KeyE");
}

TEST_F(KeyBindings, RecordingWaitsForAKeyAndBothListsShareIt) {
    // One row from each list: they can be edited at the same time, and both show the one shared
    // recording.
    edit("Recenter the cursor");
    edit("Move down");
    EXPECT_EQ(shown("Recenter the cursor"), "Press keys...");
    EXPECT_EQ(shown("Move down"), "Press keys...");
    // Frames without input must not end the recording or change its prompt.
    ui_.frame(3);
    EXPECT_EQ(shown("Move down"), "Press keys...");
    press(KeyCode::AltLeft);
    EXPECT_EQ(shown("Recenter the cursor"), "AltLeft");
    EXPECT_EQ(shown("Move down"), "AltLeft");
    const DrawnItem* recorded = ui_.items().find("AltLeft");
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->color, glm::vec4(1.0F, 1.0F, 0.0F, 1.0F));
    // The first Save ends both edits.
    ui_.click("💾 Save");
    // The hotkey list is drawn first, so the Save clicked is its own: the hotkey takes AltLeft,
    // while the edit of "Move down" ends without saving and keeps KeyQ.
    EXPECT_EQ(shown("Recenter the cursor"), "AltLeft");
    EXPECT_EQ(shown("Move down"), "KeyQ");
    EXPECT_FALSE(binding_edit_in_progress(ui_.ui()));
}

TEST_F(KeyBindings, EditOnAnotherRowStartsAnEmptyRecording) {
    edit("Move up");
    press(KeyCode::KeyU);
    release(KeyCode::KeyU);
    ASSERT_EQ(shown("Move up"), "KeyU");
    // Both rows are in the same list, so this edit replaces the first one: "Move up" drops its
    // unsaved KeyU and shows KeyE again.
    edit("Move down");
    EXPECT_EQ(shown("Move up"), "KeyE");
    EXPECT_EQ(shown("Move down"), "Press keys...");
    EXPECT_TRUE(ui_.ui().recorded_keys.empty());
    // Saving the empty recording keeps KeyQ, which also shows that KeyU did not leak into the
    // second row.
    ui_.click("💾 Save");
    EXPECT_EQ(shown("Move down"), "KeyQ");
}

TEST_F(KeyBindings, AnUnidentifiedKeyIsRecordedSavedAndMatched) {
    edit("Start Calibration");
    // The engine has no name for this key, so the native code 38 is all that tells it from other
    // such keys.
    press(KeyCode::Unidentified, 38);
    release(KeyCode::Unidentified, 38);
    ui_.click("💾 Save");
    // Label and description are the same text.
    EXPECT_EQ(text_after("Start Calibration", 1), "Unidentified(Xkb(38))");
    std::string file = file_text(ui_.store<InputController>().path());
    // Drops blanks and line breaks, so the check below does not depend on how the JSON is
    // indented.
    std::erase_if(file, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_THAT(file, testing::HasSubstr(R"("StartCalibration":[{"Unidentified":{"Xkb":38}}])"));
    EXPECT_EQ(stored<InputController>(ui_).key_bindings.at(InputAction::StartCalibration),
              KeyCombination{KeyValue::unidentified({NativeKeyCode::Kind::Xkb, 38})});

    // The key was released after recording, so this press counts as a new one.
    ui_.windows->push(engine::window_event::KeyChanged{KeyCode::Unidentified, true, 38});
    ui_.frame();
    // Holds two sets of pressed keys, one by engine key and one by native code; the binding saved
    // here can be matched by the second alone.
    const KeyState keys{ui_.app.resource<engine::ButtonInput<KeyCode>>(),
                        ui_.app.resource<engine::ButtonInput<engine::NativeKey>>()};
    // Checked right after the frame of the press, because a key is "just pressed" for that frame
    // only.
    EXPECT_TRUE(action_just_pressed(ui_.store<InputController>().value().key_bindings, keys,
                                    InputAction::StartCalibration));
}

TEST(KeyBindingsAndTheHook, AHotkeySavedInTheEditorFiresOnTheHook) {
    ::test_support::TempFolder home;
    {
        // Lives in a block of its own, so the first app is gone before the second one loads the
        // hotkey it saved.
        ControllerUiDriver ui(home.path());
        ui.frame(2);
        ui.click("Global Hotkey Bindings");
        const DrawnItem* row = ui.items().find("Recenter the cursor");
        ASSERT_NE(row, nullptr);
        // Walks from the row's description to its Edit button, as the button's label is the same
        // in each row.
        while (row->label != "🖊 Edit") {
            ++row;
        }
        ui.click_at(row->center());
        ui.key(KeyCode::KeyK, true);
        ui.key(KeyCode::KeyK, false);
        ui.click("💾 Save");
    }
    common_skf::CapturedLines lines;
    ControllerUiDriver::Options options;
    // X keycode 45 is K (evdev 37 + 8).
    options.hook_script = {{platform::HookEvent::Kind::KeyPress, 45},
                           {platform::HookEvent::Kind::KeyRelease, 45}};
    // Loads the saved hotkeys and gets the scripted press and release from its global hook, not
    // from its window.
    ControllerUiDriver ui(home.path(), options);
    const auto printed = [&] {
        const auto out = lines.out();
        return std::find(out.begin(), out.end(), "Hotkey: Recenter") != out.end();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The frame in which the hook's key arrives is not fixed, so frames run until the line
    // appears, for at most 10 seconds, with a short sleep to let other threads work.
    while (!printed() && std::chrono::steady_clock::now() < until) {
        ui.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(printed());
}

TEST_F(KeyBindings, MouseButtonsAreNotRecorded) {
    edit("Move up");
    // The right button goes down and up while a row waits for keys; the recording must still be
    // empty afterwards.
    ui_.button(true, engine::MouseButton::right());
    ui_.button(false, engine::MouseButton::right());
    EXPECT_TRUE(ui_.ui().recorded_keys.empty());
}

}  // namespace
}  // namespace skyloom
