/*
 * Drives the GUI layer with made-up window events and checks what comes out: whether the GUI
 * claims pointer and keyboard, when the window is drawn again, and whether quick key presses reach
 * a text field. Each test builds a fake scene, adds GuiPlugin and a system in GuiPass that draws
 * one ImGui window. Events are pushed to the fake window backend and take effect in the next app
 * update. Positions in the tests depend on the window places set here.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <imgui.h>

#include <engine/gui/gui_plugin.hpp>

#include "../render/test_scene.hpp"

namespace engine {
namespace {

// Covers x from 0 to 300 and y from 0 to 200, with the text field near the top. The pointer
// positions in the tests rely on this: (900, 600) is outside, (100, 100) inside and (60, 35) on
// the field.
void controller_window() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f));
    ImGui::Begin("Controller");
    // ImGui edits this buffer in place, so it has to outlive the call; being static, it is also
    // shared by the tests that draw this window.
    static char text[32] = "";
    ImGui::InputText("name", text, sizeof text);
    ImGui::End();
}

TEST(GuiPlugin, WantsInputFollowsThePointerAndTheKeyboard) {
    fake::FakeScene scene;
    scene.app.add_plugin(GuiPlugin{});
    scene.app.add_systems(GuiPass, controller_window);
    // With no ini file, ImGui neither loads nor saves window places, so one run cannot affect
    // another.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);

    // Returns a copy of the record as it is now, so it is called again after each update.
    const auto wants = [&] { return scene.app.resource<GuiWantsInput>(); };
    scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{900.0, 600.0}});
    scene.app.update();
    // ImGui finds the hovered window from the windows of the frame before, hence a second update
    // before the check.
    scene.app.update();
    EXPECT_TRUE(wants().none());

    scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{100.0, 100.0}});
    scene.app.update();
    scene.app.update();
    EXPECT_TRUE(wants().pointer_over_area);
    EXPECT_TRUE(wants().wants_pointer);
    EXPECT_FALSE(wants().wants_keyboard);

    // A click into the text field takes the keyboard.
    scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{60.0, 35.0}});
    scene.app.update();
    scene.windows->push(window_event::MouseButtonChanged{scene.window, MouseButton::left(), true});
    // Press and release go into separate updates, so the GUI sees the button held for a frame.
    scene.app.update();
    scene.windows->push(window_event::MouseButtonChanged{scene.window, MouseButton::left(), false});
    scene.app.update();
    scene.app.update();
    EXPECT_TRUE(wants().wants_keyboard);
    EXPECT_FALSE(wants().none());
}

// The counter grows with each call, so no two frames show the same text and each one needs a new
// drawing.
void ticking_window() {
    static int frame = 0;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("Ticking");
    ImGui::Text("frame %d", ++frame);
    ImGui::End();
}

TEST(GuiPlugin, TheWindowIsRedrawnInEveryFrameItsGuiChangesAndOnlyThen) {
    const struct {
        const char* name;
        void (*gui)();
        int draws;  ///< in five frames once settled
    } cases[] = {
        {"a still GUI", controller_window, 0},
        {"a GUI drawing something new each frame", ticking_window, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeScene scene;
        scene.app.add_plugin(GuiPlugin{});
        scene.app.add_systems(GuiPass, c.gui);
        // Lets the first frames pass, in which even a still GUI may change while its window
        // appears and settles.
        for (int i = 0; i < 6; ++i) {
            scene.app.update();
        }
        // The draws so far are taken off, so that just the five updates below are counted.
        const int before = scene.renderer->window_draws[scene.window];
        for (int i = 0; i < 5; ++i) {
            scene.app.update();
        }
        EXPECT_EQ(scene.renderer->window_draws[scene.window], before + c.draws);
    }
}

/// One text field; its text is applied when an edit of it ends.
struct Field {
    std::array<char, 32> text{};
    // One entry per finished edit, so a value applied twice would show up as two.
    std::vector<std::string> applied;
};

void field_window(Field& field) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f));
    ImGui::Begin("Field");
    ImGui::InputText("value", field.text.data(), field.text.size());
    // Asks about the item drawn last, so it must directly follow InputText. It is true in the one
    // frame in which the field loses focus after a change.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        field.applied.emplace_back(field.text.data());
    }
    ImGui::End();
}

TEST(GuiPlugin, AKeyPressedAndReleasedInOneFrameReachesTheGui) {
    using Keys = std::vector<KeyCode>;
    // Each case starts with "42" typed and the field still active. Only Return ends the edit, so
    // the others expect nothing applied.
    const struct {
        const char* name;
        std::vector<Keys> frames;  ///< per frame, the keys pressed and released in it
        const char* text;
        std::vector<std::string> applied;
    } cases[] = {
        {"Return applies the typed value", {{KeyCode::Enter}}, "42", {"42"}},
        {"Backspace deletes one character", {{KeyCode::Backspace}}, "4", {}},
        {"Backspace in two frames in a row deletes two",
         {{KeyCode::Backspace}, {KeyCode::Backspace}},
         "",
         {}},
        {"Ctrl+A selects all, which Backspace then deletes",
         {{KeyCode::ControlLeft, KeyCode::KeyA}, {KeyCode::Backspace}},
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeScene scene;
        scene.app.init_resource<Field>();
        scene.app.add_plugin(GuiPlugin{});
        scene.app.add_systems(GuiPass, field_window);
        // A click into the field once it is drawn, then "42" typed.
        scene.app.update();
        scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{60.0, 35.0}});
        scene.app.update();
        // First the press, then the release, each in its own update.
        for (const bool down : {true, false}) {
            scene.windows->push(
                window_event::MouseButtonChanged{scene.window, MouseButton::left(), down});
            scene.app.update();
        }
        scene.windows->push(window_event::CharacterTyped{U'4'});
        scene.windows->push(window_event::CharacterTyped{U'2'});
        scene.app.update();
        // The cases below start from this text, so there is no point in going on without it.
        ASSERT_STREQ(scene.app.resource<Field>().text.data(), "42");

        for (const Keys& keys : c.frames) {
            // All keys go down before the first goes up, so Ctrl is held when A arrives. With no
            // update in between, both changes of a key fall into the same frame.
            for (const bool down : {true, false}) {
                for (const KeyCode key : keys) {
                    scene.windows->push(window_event::KeyChanged{key, down});
                }
            }
            scene.app.update();
        }
        // ImGui may hold back a release to a later frame than its press, so two more updates let
        // the queued input run out.
        scene.app.update();
        scene.app.update();
        EXPECT_STREQ(scene.app.resource<Field>().text.data(), c.text);
        EXPECT_EQ(scene.app.resource<Field>().applied, c.applied);
    }
}

// Without GuiPlugin there is no record at all, so a reader that must also work without a GUI has
// to accept null.
TEST(GuiPlugin, RecordIsAbsentWithoutTheLayer) {
    fake::FakeScene scene;
    scene.app.update();
    EXPECT_EQ(scene.app.get_resource<GuiWantsInput>(), nullptr);
}

}  // namespace
}  // namespace engine
