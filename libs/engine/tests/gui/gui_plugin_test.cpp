#include <gtest/gtest.h>

#include <imgui.h>

#include <engine/gui/gui_plugin.hpp>

#include "../render/test_scene.hpp"

namespace engine {
namespace {

void controller_window() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f));
    ImGui::Begin("Controller");
    static char text[32] = "";
    ImGui::InputText("name", text, sizeof text);
    ImGui::End();
}

TEST(GuiPlugin, WantsInputFollowsThePointerAndTheKeyboard) {
    fake::FakeScene scene;
    scene.app.add_plugin(GuiPlugin{});
    scene.app.add_systems(GuiPass, controller_window);
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);

    const auto wants = [&] { return scene.app.resource<GuiWantsInput>(); };
    scene.windows->push(window_event::CursorMoved{scene.window, glm::dvec2{900.0, 600.0}});
    scene.app.update();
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
    scene.app.update();
    scene.windows->push(window_event::MouseButtonChanged{scene.window, MouseButton::left(), false});
    scene.app.update();
    scene.app.update();
    EXPECT_TRUE(wants().wants_keyboard);
    EXPECT_FALSE(wants().none());
}

TEST(GuiPlugin, RecordIsAbsentWithoutTheLayer) {
    fake::FakeScene scene;
    scene.app.update();
    EXPECT_EQ(scene.app.get_resource<GuiWantsInput>(), nullptr);
}

}  // namespace
}  // namespace engine
