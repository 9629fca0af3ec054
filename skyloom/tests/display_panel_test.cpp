/*
 * Drives the display and glasses sections of the controller window without a screen, and checks
 * what clicks, typed text and sliders turn into: messages, fusion commands, saved records and
 * changes to the shown screens. A fixture owns the window's driver and attaches event readers
 * before the first click; a test opens sections from the outside in, acts, then drains a reader or
 * reads a record back. Derived fixtures add shown screens or a glasses record. Draining empties a
 * reader, so each check sees just what came since the last one. Two tests at the top call the text
 * parser and the rotation helper directly.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "capture/curved_plane_mesh.hpp"
#include "common_skf/captured_lines.hpp"
#include "common_skf/json_float.hpp"
#include "controller_ui/widgets/display_panel.hpp"
#include "controller_ui/widgets/glasses_panels.hpp"
#include "controller_ui/widgets/size_text.hpp"
#include "controller_ui_driver.hpp"
#include "test_support/edit_in_progress.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using test_support::ControllerUiDriver;
using test_support::drain;
namespace cm = ipc_messages::client_message;
namespace sm = ipc_messages::server_message;

// Texts too large or too small for a float are still accepted and come out as infinity or zero, so
// refusing such a size is left to whoever uses the value. A null `printed` means that the display
// form is not checked.
TEST(SizeText, ReadsTheWholeTextByTheGrammar) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        std::optional<float> value;
        const char* printed;
    } cases[] = {
        {"1920", 1920.0F, "1920"},
        {"1e3", 1000.0F, "1000"},
        {"+5", 5.0F, "5"},
        {"-0", -0.0F, "-0"},
        {".5", 0.5F, "0.5"},
        {"5.", 5.0F, "5"},
        {"0.1", 0.1F, "0.1"},
        {"16777217", 16777216.0F, "16777216"},  // a tie goes to the even neighbour
        {"3.4028235e38", 3.4028235e38F, nullptr},
        {"3.5e38", inf, nullptr},
        {"1e39", inf, nullptr},
        {"-9e99", -inf, nullptr},
        {"1e-45", 1e-45F, nullptr},  // the smallest subnormal
        {"1e-46", 0.0F, nullptr},
        {"1e30", 1e30F, "1000000000000000000000000000000"},
        {"inf", inf, nullptr},
        {"-Infinity", -inf, nullptr},
        {" 1", std::nullopt, nullptr},
        {"12a", std::nullopt, nullptr},
        {"1e", std::nullopt, nullptr},
        {"1e+", std::nullopt, nullptr},
        {".", std::nullopt, nullptr},
        {"+-5", std::nullopt, nullptr},
        {"0x10", std::nullopt, nullptr},
        {"1,5", std::nullopt, nullptr},
        {"nan(1)", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
        {"+", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_size_text(c.text);
        // Both optionals are dereferenced below, so a mismatch has to end the test here.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            // -0 equals 0 under ==, so the sign is compared separately to tell the two apart.
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
        }
        // Each refused text in the table has a null `printed`, so an empty value is not
        // dereferenced here.
        if (c.printed != nullptr) {
            EXPECT_EQ(common_skf::float_display(*value), c.printed);
        }
    }
    // NaN does not equal even itself, so it cannot be a row of a table compared with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*parse_size_text("NaN")));
}

// A change to one component leaves a quaternion that is no longer of unit length. (1, 0.5, 0, 0)
// has length 1.118, and dividing by it gives 0.894 and 0.447. A zero or infinite length gives no
// direction, so the rotation from before the change is kept.
TEST(Rotation, IsDividedByItsLengthOrKept) {
    const glm::quat identity{1.0F, 0.0F, 0.0F, 0.0F};
    const struct {
        const char* name;
        glm::quat changed;
        glm::quat expected;
    } cases[] = {
        {"w to 0.5", {0.5F, 0.0F, 0.0F, 0.0F}, identity},
        {"x to 0.5", {1.0F, 0.5F, 0.0F, 0.0F}, {0.8944272F, 0.4472136F, 0.0F, 0.0F}},
        {"w to 0", {0.0F, 0.0F, 0.0F, 0.0F}, identity},
        {"not finite", {std::numeric_limits<float>::infinity(), 0.0F, 0.0F, 0.0F}, identity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rotation before the change is the identity, so the first case reaches it by
        // division, 0.5 / 0.5, and the last two by keeping it.
        const glm::quat q = rotation_after_change(identity, c.changed);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6F);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6F);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6F);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6F);
    }
}

class DisplayPanelTest : public testing::Test {
  protected:
    // The readers are attached before a frame or click of the test runs, so what those send is
    // there to drain.
    explicit DisplayPanelTest(bool screens = false) : ui_(home_.path(), options(screens)) {
        client_.attach(ui_.app.resource<engine::Events<ipc_messages::ClientMessage>>());
        server_.attach(ui_.app.resource<engine::Events<ipc_messages::ServerMessage>>());
    }
    // Static, because it is called while ui_ is being initialised, before the fixture is complete.
    static ControllerUiDriver::Options options(bool screens) {
        ControllerUiDriver::Options o;
        o.screens = screens;
        return o;
    }
    // Takes headers from the outside in, since an inner one is drawn once the one around it is
    // open. The frames before the first click give the window items to click.
    void open(std::initializer_list<std::string_view> labels) {
        ui_.frame(2);
        for (const std::string_view label : labels) {
            ui_.click(label);
        }
    }
    std::vector<std::string> popups() {
        std::vector<std::string> texts;
        // This empties the reader, so a second call returns just the popups since the first, and
        // other server messages are dropped on the way.
        for (const auto& m : drain(server_)) {
            if (const auto* popup = std::get_if<sm::ShowPopup>(&m)) {
                texts.push_back(popup->text);
            }
        }
        return texts;
    }
    /// Empties a size field and types into it.
    void type_size(const char* field, std::string_view text) {
        ui_.click(field);
        // The old text must go before typing: a field that already holds four characters takes no
        // more.
        ui_.shortcut(engine::KeyCode::KeyA);
        ui_.tap(engine::KeyCode::Backspace);
        ui_.type(text);
    }

    ::test_support::TempFolder home_;
    // The order of the members matters: ui_ is built from home_'s path, and the readers attach to
    // events held by ui_'s app.
    ControllerUiDriver ui_;
    engine::EventReader<ipc_messages::ClientMessage> client_;
    engine::EventReader<ipc_messages::ServerMessage> server_;
};

TEST_F(DisplayPanelTest, TheSelectorSetsTheSizeAndAddSendsIt) {
    open({"💻 Display", "💻 Manage Displays"});
    EXPECT_TRUE(ui_.drawn("##width"));
    common_skf::CapturedLines lines;
    // The selector is clicked by its id to open the list, and the choice is then an item of its
    // own.
    ui_.click("display_size");
    ui_.click("1366x768");
    EXPECT_EQ(ui_.ui().display_size_preset, DisplaySizePreset::R1366x768);
    EXPECT_EQ(ui_.ui().custom_width, "1366");
    EXPECT_EQ(ui_.ui().custom_height, "768");
    // A preset hides the size fields, though its numbers are still written to custom_width and
    // custom_height, which is where Add takes the size from.
    EXPECT_FALSE(ui_.drawn("##width"));
    ui_.click("➕ Add Display");
    EXPECT_THAT(drain(client_),
                testing::ElementsAre(ipc_messages::ClientMessage{cm::AddDisplay{1366.0F, 768.0F}}));

    // The second pass picks Custom while it is already chosen. It still has to put 1920 x 1080
    // back over the "12" and report a change, hence the two equal lines below.
    for (int i = 0; i < 2; ++i) {
        ui_.ui().custom_width = "12";
        ui_.click("display_size");
        ui_.click("Custom");
        EXPECT_EQ(ui_.ui().custom_width, "1920");
        EXPECT_EQ(ui_.ui().custom_height, "1080");
    }
    EXPECT_THAT(
        lines.out(),
        testing::ElementsAre("Display size changed to: 1366x768", "Adding display: 1366x768",
                             "Display size changed to: Custom", "Display size changed to: Custom"));
    EXPECT_TRUE(ui_.drawn("##width"));
}

TEST_F(DisplayPanelTest, SizeFieldsTakeFourCodePoints) {
    open({"💻 Display", "💻 Manage Displays"});
    ui_.click("##width");
    // A full field refuses the digit; it does not push out one of its own.
    ui_.type("5");  // a fifth digit, wherever the cursor is
    EXPECT_EQ(ui_.ui().custom_width, "1920");
    type_size("##width", "12");
    EXPECT_EQ(ui_.ui().custom_width, "12");
    EXPECT_EQ(ui_.ui().display_size_preset, DisplaySizePreset::Custom);
    // ImGui::SetClipboardText works on the current context, so the driver's has to be current
    // before the call.
    ImGui::SetCurrentContext(ui_.app.resource<engine::UiContext>().context.get());
    ImGui::SetClipboardText("123456");
    ui_.click("##height");
    ui_.shortcut(engine::KeyCode::KeyA);
    ui_.shortcut(engine::KeyCode::KeyV);
    // A paste that is too long is cut rather than refused: of six digits the first four stay.
    EXPECT_EQ(ui_.ui().custom_height, "1234");
}

TEST_F(DisplayPanelTest, ABadSizeGetsItsPopupAndSendsNothing) {
    open({"💻 Display", "💻 Manage Displays"});
    const struct {
        const char* width;
        const char* height;
        const char* popup;
    } cases[] = {
        {"12a", "1080", "Invalid width"},  {"", "1080", "Invalid width"},
        {"inf", "1080", "Invalid width"},  {"NaN", "1080", "Invalid width"},
        {"1e39", "1080", "Invalid width"}, {"1920", "1e", "Invalid height"},
        {"1920", "nan", "Invalid height"},
    };
    // "inf", "1e39" and "NaN" get through the parser as values, so they show that the button also
    // asks for a finite number.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        // The texts are put into the state directly, so a case does not depend on what the field
        // would let someone type or on what the last case left in it.
        ui_.ui().custom_width = c.width;
        ui_.ui().custom_height = c.height;
        ui_.click("➕ Add Display");
        // The popup and the missing message are both checked, since a popup alone would not show
        // that the display was not added. Draining also clears the readers for the next case.
        EXPECT_THAT(popups(), testing::ElementsAre(c.popup));
        EXPECT_THAT(drain(client_), testing::IsEmpty());
        // A refused text stays in the field, where it can be corrected.
        EXPECT_EQ(ui_.ui().custom_width, c.width);
    }
    // Being finite is the whole condition: zero and negative sizes go out in the message
    // unchanged.
    ui_.ui().custom_width = "0";
    ui_.ui().custom_height = "-5";
    ui_.click("➕ Add Display");
    EXPECT_THAT(drain(client_),
                testing::ElementsAre(ipc_messages::ClientMessage{cm::AddDisplay{0.0F, -5.0F}}));
    ui_.click("🗑 Remove All");
    EXPECT_THAT(drain(client_),
                testing::ElementsAre(ipc_messages::ClientMessage{cm::RemoveAllDisplays{}}));
}

TEST_F(DisplayPanelTest, WithoutScreensOnlyTheSizeAndAddRowsAndAnEmptyLayout) {
    open({"💻 Display", "💻 Manage Displays"});
    std::vector<std::string> inside;
    bool in_manage = false;
    for (const DrawnItem& item : ui_.items()) {
        // Collecting starts after the header and ends at the layout name field, so it depends on
        // the items being listed from top to bottom. interactive() leaves out plain text.
        if (item.label == "💻 Manage Displays") {
            in_manage = true;
        } else if (item.label == "##layout_name") {
            break;
        } else if (in_manage && item.interactive()) {
            inside.push_back(item.label);
        }
    }
    EXPECT_THAT(inside, testing::ElementsAre("##width", "##height", "display_size", "➕ Add Display",
                                             "🗑 Remove All"));
    // With no screen shown, Save still writes an entry, holding an empty list; at() would throw if
    // there were none.
    ui_.click("Save");
    EXPECT_EQ(ui_.store<common_skf::SkyloomDisplaySetup>().value().setups.at(""),
              std::vector<common_skf::Transform>{});
}

TEST_F(DisplayPanelTest, RecenterHintsFollowTheBinding) {
    open({"💻 Display"});
    EXPECT_TRUE(ui_.drawn("🔄 Press KeyR to recenter the displays"));
    EXPECT_TRUE(ui_.drawn("⌨ Press 1 to 9 to recenter specific display"));
    // Just the first hint depends on this binding. With the binding gone, the line is left out
    // from the next frame on, while the hint about the digits stays.
    ui_.store<InputController>().value_mut().key_bindings.erase(InputAction::Recenter);
    ui_.frame();
    EXPECT_FALSE(ui_.drawn("🔄 Press KeyR to recenter the displays"));
    EXPECT_TRUE(ui_.drawn("⌨ Press 1 to 9 to recenter specific display"));
}

TEST_F(DisplayPanelTest, ResetAndSyncQueueTheirOneShots) {
    // Keeps the kinds in the order in which their systems ran.
    struct Runs {
        std::vector<int> kinds;
    };
    ui_.app.init_resource<Runs>();
    auto& one_shots = ui_.app.resource<OneShotSystems>();
    // The camera's system is recorded too, though neither button should queue it, so a wrong run
    // would show up as an extra number.
    for (const auto kind : {OneShotKind::SyncDisplayPositions, OneShotKind::ZoomOutCamera,
                            OneShotKind::ResetDisplays}) {
        one_shots.systems[kind] = ui_.app.register_system(
            [kind](Runs& runs) { runs.kinds.push_back(static_cast<int>(kind)); });
    }
    open({"💻 Display"});
    ui_.click("⌨ Reset Displays");
    ui_.click("⌨ Sync Displays Positions");
    // The numbers are the values of the enumerators: ResetDisplays is 2 and SyncDisplayPositions
    // is 0, in the order of the clicks.
    EXPECT_EQ(ui_.app.resource<Runs>().kinds, (std::vector<int>{2, 0}));
}

class LayoutSave : public DisplayPanelTest {};

TEST_F(LayoutSave, KeepsWhatTheLibraryRemovedAndReplacesOnlyItsName) {
    auto& setups = ui_.store<common_skf::SkyloomDisplaySetup>();
    const std::vector<common_skf::Transform> one(1);
    ASSERT_TRUE(setups.update([&](auto& s) {
        s.setups["A"] = one;
        s.setups["B"] = one;
        s.setups["C"] = one;
    }));
    // The library's manager, on the same file, removes "A".
    auto library = common_skf::load_display_setups();
    // The removal goes through a second store, so a Save that wrote the window's own copy without
    // reading the file again would bring "A" back.
    ASSERT_TRUE(common_skf::remove_display_setup(library, "A"));

    open({"💻 Display"});
    ui_.click("##layout_name");
    ui_.type("B");
    ui_.click("Save");
    // Loaded anew from disk, so the checks see what was written and not what the window holds in
    // memory. "B" becomes an empty list because no screen is shown, and "C" keeps its one entry.
    const auto saved = common_skf::load_display_setups().value().setups;
    EXPECT_FALSE(saved.contains("A"));
    EXPECT_EQ(saved.at("B"), std::vector<common_skf::Transform>{});
    EXPECT_EQ(saved.at("C"), one);
    EXPECT_EQ(ui_.ui().layout_name, "B");
}

TEST_F(LayoutSave, WaitsForTheLibrarysRemovalInProgressAndKeepsIt) {
    const std::vector<common_skf::Transform> one(1);
    ASSERT_TRUE(ui_.store<common_skf::SkyloomDisplaySetup>().update([&](auto& s) {
        s.setups["A"] = one;
        s.setups["C"] = one;
    }));
    open({"💻 Display"});
    ui_.click("##layout_name");
    ui_.type("B");
    // The library's removal of "A", under the file's lock until the Save
    // waits for it.
    auto library = common_skf::load_display_setups();
    ::test_support::EditInProgress removal(common_skf::record_lock_file(library.path()), [&] {
        (void)library.reload();
        // The reload before this makes the edit start from what the file holds now, under the
        // lock, so "C" is not lost through an old copy.
        EXPECT_TRUE(library.update([](auto& record) { record.setups.erase("A"); }));
    });
    ui_.click("Save");
    // This proves that the Save met the lock. Had the removal ended in another way, the checks
    // below could pass without the two having overlapped.
    EXPECT_EQ(removal.end(), ::test_support::EditEnd::AfterAWait);
    const auto saved = common_skf::load_display_setups().value().setups;
    EXPECT_FALSE(saved.contains("A"));
    EXPECT_TRUE(saved.contains("B"));
    EXPECT_EQ(saved.at("C"), one);
}

// The same fixture with the driver's screens option on, for tests that need screens to list and
// change.
class Screens : public DisplayPanelTest {
  protected:
    Screens() : DisplayPanelTest(true) {}
};

TEST_F(Screens, HeadersCarryTheMonitorAndTheirButtonsItsRecord) {
    ui_.show({1, 2});
    // Two screens of one monitor, and names the GUI would read as markup.
    engine::Query<VideoRendererInfo&> infos(ui_.app.world());
    (*infos.begin()).monitor.friendly_name = "50% ##hidden";
    open({"💻 Display", "💻 Manage Displays"});
    // ImGui hides what follows "##" in a label, and a format string would act on the "%". The name
    // has to come through whole, as plain text.
    ASSERT_TRUE(ui_.drawn("50% ##hidden (1)"));
    ASSERT_TRUE(ui_.drawn("Monitor 2 (2)"));
    ui_.click("Monitor 2 (2)");
    const auto monitor2 = ControllerUiDriver::monitor(2);
    // Just the second monitor's section is open here, so "Copy" and "🗑 Remove" can mean no other
    // screen. That is why the first header is opened at the end.
    ui_.click("Copy");
    EXPECT_THAT(drain(client_),
                testing::ElementsAre(ipc_messages::ClientMessage{cm::CopyDisplay{monitor2}}));
    ui_.click("🗑 Remove");
    EXPECT_THAT(drain(client_),
                testing::ElementsAre(ipc_messages::ClientMessage{cm::RemoveDisplay{monitor2}}));
    ui_.click("50% ##hidden (1)");
    // The click on Remove sent a message and nothing more, so the second monitor's section is
    // still there and the count is two.
    EXPECT_EQ(std::count_if(ui_.items().begin(), ui_.items().end(),
                            [](const DrawnItem& i) { return i.label == "Copy"; }),
              2);
}

TEST_F(Screens, PlacementCurvatureAndTheLayoutFollowTheSliders) {
    ui_.show({1});
    open({"💻 Display", "💻 Manage Displays", "Monitor 1 (1)", "Position & Rotation"});
    engine::Query<engine::Transform&, VideoRendererInfo&> screens(ui_.app.world());
    // Fetches the components again at each call, so each check sees the screen as it is after the
    // last slider.
    auto screen = [&] { return *screens.begin(); };
    ui_.set_slider("x", "3.5");
    EXPECT_EQ(std::get<0>(screen()).translation.x, 3.5F);
    // Set by hand so that the next change starts from a known rotation. With w at 0.5 the
    // quaternion is (0.5, 0, 0, 0), which divides back to the identity.
    std::get<0>(screen()).rotation = glm::quat(1.0F, 0.0F, 0.0F, 0.0F);
    ui_.set_slider("w", "0.5");
    EXPECT_EQ(std::get<0>(screen()).rotation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F));
    // The position and the rotation both have a slider named "x"; the index 1 picks the second of
    // them.
    ui_.set_slider("x", "0.5", 1);  // the rotation's x
    // Typed, the value is applied as typed and again on Enter, each time
    // followed by the division: a unit quaternion turned about x.
    const glm::quat q = std::get<0>(screen()).rotation;
    EXPECT_NEAR(glm::length(q), 1.0F, 1e-6F);
    // Applied once, x is 0.5 / 1.118 = 0.447. Applied again with w at 0.894, it is 0.5 / 1.025 =
    // 0.488. A lower bound of 0.44 holds for both.
    EXPECT_GT(q.x, 0.44F);
    EXPECT_EQ(q.y, 0.0F);
    EXPECT_EQ(q.z, 0.0F);

    ui_.set_slider("Curvature", "0.5");
    auto [transform, info] = screen();
    EXPECT_EQ(info.curvature, 0.5F);
    const engine::Mesh* mesh = ui_.app.resource<engine::Assets<engine::Mesh>>().get(info.mesh);
    ASSERT_NE(mesh, nullptr);
    // The slider has to refill the mesh the screen already refers to, so its vertex count must
    // match one built afresh for the new curvature.
    EXPECT_EQ(mesh->positions.size(),
              build_curved_plane_mesh(info.world_width, info.world_height, 0.5F).positions.size());
    // With the asset gone, a change only moves the value.
    ui_.app.resource<engine::Assets<engine::Mesh>>().remove(info.mesh);
    ui_.set_slider("Curvature", "0.25");
    EXPECT_EQ(std::get<1>(screen()).curvature, 0.25F);

    ui_.ui().layout_name = "desk";
    ui_.click("Save");
    const auto saved = common_skf::load_display_setups().value().setups.at("desk");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].translation[0], 3.5F);
    // The record keeps a rotation as x, y, z, w, while the quaternions here are built with w
    // first. Mixing up the two orders would turn the screen wrongly when the layout is used.
    EXPECT_EQ(saved[0].rotation, (std::array<float, 4>{q.x, q.y, q.z, q.w}));
}

TEST_F(Screens, ALayoutIsSavedInTheListsOrder) {
    ui_.show({1, 2, 3});
    for (auto [transform, info] :
         engine::Query<engine::Transform&, VideoRendererInfo&>(ui_.app.world())) {
        // The monitor's id becomes the x position, so a saved transform shows which screen it came
        // from.
        transform.translation.x = static_cast<float>(info.monitor.id);
    }
    open({"💻 Display", "💻 Manage Displays"});
    std::vector<float> listed;
    for (const DrawnItem& item : ui_.items()) {
        for (std::uint32_t id = 1; id <= 3; ++id) {
            // The order is read from the drawn headers and not assumed to be 1, 2, 3; the test
            // asks that list and file agree, whatever the order is.
            if (item.label == "Monitor " + std::to_string(id) + " (" + std::to_string(id) + ")") {
                listed.push_back(static_cast<float>(id));
            }
        }
    }
    // Three headers have to be found, or two short lists could agree by accident.
    ASSERT_EQ(listed.size(), 3u);
    ui_.ui().layout_name = "three";
    ui_.click("Save");
    const auto setups = common_skf::load_display_setups().value().setups;
    std::vector<float> saved;
    for (const auto& t : setups.at("three")) {
        saved.push_back(t.translation[0]);
    }
    EXPECT_EQ(saved, listed);
}

TEST_F(Screens, APositionBeyondTwentyIsClampedOnceShown) {
    ui_.show({1});
    engine::Query<engine::Transform&, engine::With<VideoRendererInfo>> screens(ui_.app.world());
    // Returns a reference into the component, so the same call both sets and reads the position.
    auto z = [&]() -> float& { return (*screens.begin()).translation.z; };
    z() = -35.0F;
    open({"💻 Display", "💻 Manage Displays", "Monitor 1 (1)"});
    // The sliders are not drawn while their section is closed, so the value stays beyond its
    // range.
    EXPECT_EQ(z(), -35.0F);
    ui_.click("Position & Rotation");
    // Opening the section is enough to bring -35 to -20; no slider is touched.
    EXPECT_EQ(z(), -20.0F);
}

TEST_F(Screens, DisplayControlOffHoldsNoNewScreenAndKeepsAHeldOne) {
    ui_.show({1});
    open({"💻 Display"});
    ui_.click("Enable display control");
    EXPECT_FALSE(ui_.app.resource<AppState>().display_control_enabled);
    // The same point is pressed again further down with control on, and there it takes hold of the
    // screen. So the empty hold here comes from the setting and not from a point that misses.
    ui_.move_to({960.0F, 700.0F});
    ui_.button(true);
    EXPECT_FALSE(ui_.app.resource<AppState>().hold.has_value());
    ui_.button(false);

    ui_.click("Enable display control");
    ui_.move_to({960.0F, 700.0F});
    ui_.button(true);
    // A copy, because the release below clears the hold and the test needs to put it back.
    const auto held = ui_.app.resource<AppState>().hold;
    ASSERT_TRUE(held.has_value());
    ui_.button(false);  // navigation lets go on the release
    // A screen held when display control goes off stays held.
    ui_.app.resource<AppState>().hold = held;
    // The hold was put back by hand because the mouse button has to be free for this click on the
    // checkbox.
    ui_.click("Enable display control");
    EXPECT_FALSE(ui_.app.resource<AppState>().display_control_enabled);
    EXPECT_EQ(ui_.app.resource<AppState>().hold, held);
}

class GlassesPanel : public DisplayPanelTest {
  protected:
    // The record goes in before the first frame, so the glasses sections have something to show
    // without a connection.
    GlassesPanel() {
        ui_.app.insert_resource(load_glass_state("XREAL Air"));
        fusion_.attach(ui_.app.resource<engine::Events<ar_bridge::FusionCommand>>());
    }
    // Reads the file itself and not the store, so a change that stayed in memory would be noticed.
    // A text that cannot be read fails the test and gives a default record, so that nothing empty
    // is dereferenced.
    GlassState stored() {
        auto& store = ui_.store<GlassState>();
        std::ifstream in(store.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        auto read = common_skf::from_json<GlassState>(text);
        EXPECT_TRUE(read);
        return read ? *read : GlassState{};
    }
    // Gives the window's own record for changing in place; a frame has to run before the window
    // shows the change.
    GlassState& state() { return ui_.store<GlassState>().value_mut(); }

    engine::EventReader<ar_bridge::FusionCommand> fusion_;
};

TEST_F(GlassesPanel, AllSetsTheAxesAndEveryChangeIsStoredInItsFrame) {
    open({"👓 Glasses"});
    EXPECT_TRUE(ui_.drawn("Glasses: XREAL_Air"));
    // "All" writes its value to the three axes as well. It does not work the other way: moving yaw
    // to 1 afterwards leaves "All" and pitch at 2.5.
    ui_.set_slider("All", "2.5");
    GlassState file = stored();
    EXPECT_EQ(file.glasses_sensitivity, 2.5F);
    EXPECT_EQ(file.yaw_sensitivity, 2.5F);
    EXPECT_EQ(file.pitch_sensitivity, 2.5F);
    EXPECT_EQ(file.roll_sensitivity, 2.5F);
    ui_.set_slider("##yaw", "1");
    file = stored();
    EXPECT_EQ(file.yaw_sensitivity, 1.0F);
    EXPECT_EQ(file.glasses_sensitivity, 2.5F);
    EXPECT_EQ(file.pitch_sensitivity, 2.5F);

    // Press and release are written out so that the file is read right after the frame in which
    // the box flips.
    ui_.move_to(ui_.item("Invert | Pitch").center());
    ui_.button(true);
    ui_.button(false);  // the box flips in this frame
    EXPECT_TRUE(stored().invert_pitch);
    ui_.click("Pause 3DOF");
    EXPECT_TRUE(stored().pause_3dof);
}

TEST_F(GlassesPanel, AHandEditedSensitivityIsShownAndSavedAtItsBound) {
    state().yaw_sensitivity = 9.0F;
    state().glasses_sensitivity = -1.0F;
    // Saved while out of range, so the file first holds 9 and -1, and the bounds read below must
    // come from opening the section.
    ASSERT_TRUE(ui_.store<GlassState>().save());
    open({"👓 Glasses"});
    const GlassState file = stored();
    EXPECT_EQ(file.yaw_sensitivity, 5.0F);
    EXPECT_EQ(file.glasses_sensitivity, 0.0F);
    // Brought into range, "All" is not moved: the axes keep their values.
    EXPECT_EQ(file.pitch_sensitivity, 1.0F);
}

TEST_F(GlassesPanel, CalibrationFollowsTheStateAndEachClickSendsOneCommand) {
    using ar_bridge::FusionCommand;
    open({"🔄 Calibration", "Calibration Instructions"});
    EXPECT_TRUE(ui_.drawn("Press space as shortcut to calibrate"));
    EXPECT_TRUE(ui_.drawn("2. Keep them completely still during calibration"));
    EXPECT_TRUE(ui_.drawn("6. Apply calibration when satisfied"));
    // Events last two frames: read after each click.
    for (int i = 0; i < 2; ++i) {
        // The click sends a command and does not change the state itself, so the button is still
        // there for the second round.
        ui_.click("Calibrate");
        EXPECT_THAT(drain(fusion_), testing::ElementsAre(FusionCommand::StartCalibration));
    }

    state().is_calibrating = true;
    ui_.frame();
    EXPECT_TRUE(ui_.drawn("🔄 Calibrating... Keep glasses still!"));
    EXPECT_FALSE(ui_.drawn("Press space as shortcut to calibrate"));
    // The bar lies between the label and the button, as wide as the label at least.
    const DrawnItem* bar = ui_.items().find("Progress");
    ASSERT_NE(bar, nullptr);
    // Copied, since two more items are looked up while its edges are compared.
    const DrawnItem label = ui_.item("🔄 Calibrating... Keep glasses still!");
    EXPECT_GE(bar->min.y, label.max.y);
    EXPECT_LE(bar->max.y, ui_.item("Stop Calibration").min.y);
    EXPECT_GE(bar->max.x - bar->min.x, label.max.x - label.min.x);
    // The shown progress is held at 1 at the top: 1.5 becomes 1.0, while 0.4 passes unchanged.
    EXPECT_EQ(shown_calibration_progress(state()), 0.0F);
    state().calibration_progress = 1.5F;
    EXPECT_EQ(shown_calibration_progress(state()), 1.0F);
    state().calibration_progress = 0.4F;
    EXPECT_EQ(shown_calibration_progress(state()), 0.4F);
    ui_.click("Stop Calibration");
    EXPECT_THAT(drain(fusion_), testing::ElementsAre(FusionCommand::StopCalibration));

    // Calibrated and no longer calibrating: "Reset Calibration" takes the place of "Calibrate",
    // and the hint about the space key returns.
    state().is_calibrating = false;
    state().is_calibrated = true;
    ui_.frame();
    EXPECT_FALSE(ui_.drawn("Calibrate"));
    EXPECT_TRUE(ui_.drawn("Press space as shortcut to calibrate"));
    ui_.click("Reset Calibration");
    EXPECT_THAT(drain(fusion_), testing::ElementsAre(FusionCommand::ResetCalibration));
    EXPECT_TRUE(ui_.drawn("2. Keep them completely still during calibration"));
}

TEST(GlassesFromTheBridge, CalibratedAtConnectionShowsFromTheFrameAfterTheRecord) {
    namespace fe = ar_bridge::fusion_event;
    ::test_support::TempFolder home;
    ControllerUiDriver::Options options;
    options.glasses = true;
    ControllerUiDriver ui(home.path(), options);
    // An event sent to the app may take some frames to have its effect, so this runs up to 20 and
    // stops as soon as the condition holds. Asking once more at the end counts a success in the
    // last frame.
    const auto until = [&](auto done) {
        for (int i = 0; i < 20 && !done(); ++i) {
            ui.frame();
        }
        return done();
    };
    // Gives a pointer to the record's store, null while there is none, which serves as the sign of
    // connection and disconnection.
    const auto has_record = [&] { return ui.app.get_resource<common_skf::Store<GlassState>>(); };
    ASSERT_TRUE(ui.to_workspace->try_send(fe::GlassConnected{"XREAL Air"}));
    ASSERT_TRUE(until([&] { return has_record() != nullptr; }));
    ui.frame(2);
    ui.click("🔄 Calibration");
    ASSERT_TRUE(ui.drawn("Calibrate"));
    // Disconnecting takes the record away, so the second connection starts with a new one while
    // the section opened above stays open.
    ASSERT_TRUE(ui.to_workspace->try_send(fe::GlassDisconnected{"XREAL Air"}));
    ASSERT_TRUE(until([&] { return has_record() == nullptr; }));

    ASSERT_TRUE(ui.to_workspace->try_send(fe::GlassConnected{"XREAL Air"}));
    // Sent right behind the connection with no frame between, so it can arrive before the record
    // exists. The calibrated state must still reach the record once it is there.
    ASSERT_TRUE(ui.to_workspace->try_send(fe::Calibrated{true}));
    ASSERT_TRUE(until([&] { return has_record() != nullptr; }));
    // The button is awaited separately from the record, because the window may show it some frames
    // later.
    ASSERT_TRUE(until([&] { return ui.drawn("Reset Calibration"); }));
    EXPECT_TRUE(ui.store<GlassState>().value().is_calibrated);
    EXPECT_FALSE(ui.drawn("Calibrate"));
}

}  // namespace
}  // namespace skyloom
