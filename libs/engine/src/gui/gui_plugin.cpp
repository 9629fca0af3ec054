/*
 * Feeds window input to ImGui and reports back what the GUI occupies. Startup sets up the context,
 * PreUpdate copies keys, buttons, pointer, text and scrolling into ImGui's io and begins the
 * frame, and PostUpdate records the wanted input and the window rectangles. Systems between the
 * two can build GUI windows. Whoever reads the results before PostUpdate sees those of the
 * previous frame. Each step selects its context first, because ImGui works on a global current
 * one.
 */
#include "engine/gui/gui_plugin.hpp"

#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/app.hpp"
#include "engine/gui/gui_areas.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "gui/gui_clipboard.hpp"
#include "gui/gui_key_feed.hpp"

namespace engine {

namespace {

// ImGui looks these values up as indices into KeysDown, which begin_gui_frame fills by KeyCode
// value. The two must use the same numbering.
void map_keys(ImGuiIO& io) {
    const auto key = [](KeyCode k) { return static_cast<int>(k); };
    io.KeyMap[ImGuiKey_Tab] = key(KeyCode::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = key(KeyCode::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = key(KeyCode::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = key(KeyCode::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = key(KeyCode::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = key(KeyCode::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = key(KeyCode::PageDown);
    io.KeyMap[ImGuiKey_Home] = key(KeyCode::Home);
    io.KeyMap[ImGuiKey_End] = key(KeyCode::End);
    io.KeyMap[ImGuiKey_Insert] = key(KeyCode::Insert);
    io.KeyMap[ImGuiKey_Delete] = key(KeyCode::Delete);
    io.KeyMap[ImGuiKey_Backspace] = key(KeyCode::Backspace);
    io.KeyMap[ImGuiKey_Space] = key(KeyCode::Space);
    io.KeyMap[ImGuiKey_Enter] = key(KeyCode::Enter);
    io.KeyMap[ImGuiKey_Escape] = key(KeyCode::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = key(KeyCode::NumpadEnter);
    io.KeyMap[ImGuiKey_A] = key(KeyCode::KeyA);
    io.KeyMap[ImGuiKey_C] = key(KeyCode::KeyC);
    io.KeyMap[ImGuiKey_V] = key(KeyCode::KeyV);
    io.KeyMap[ImGuiKey_X] = key(KeyCode::KeyX);
    io.KeyMap[ImGuiKey_Y] = key(KeyCode::KeyY);
    io.KeyMap[ImGuiKey_Z] = key(KeyCode::KeyZ);
}

// ImGui numbers left 0, right 1 and middle 2. A button without a place there gives -1, which
// callers must test before indexing MouseDown.
int imgui_button(MouseButton b) {
    switch (b.kind) {
        case MouseButton::Kind::Left:
            return 0;
        case MouseButton::Kind::Right:
            return 1;
        case MouseButton::Kind::Middle:
            return 2;
        case MouseButton::Kind::Back:
            return 3;
        case MouseButton::Kind::Forward:
            return 4;
        case MouseButton::Kind::Other:
            break;
    }
    return -1;
}

void configure_gui(UiContext& ui, GuiClipboard& clipboard, const WindowBackends* backends) {
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window positions.
    io.IniFilename = nullptr;
    map_keys(io);
    // The back ends are optional; without them the clipboard stays inside the GUI.
    clipboard.windows = backends != nullptr ? backends->windows : nullptr;
    connect_clipboard(io, clipboard);
}

void begin_gui_frame(UiContext& ui, UiWindow& target, const Time& time,
                     const ButtonInput<KeyCode>& keys, const ButtonInput<MouseButton>& buttons,
                     EventReader<window_event::CharacterTyped>& characters,
                     EventReader<window_event::Scrolled>& scrolls, Local<GuiKeyFeed>& feed) {
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    // Must advance exactly once per frame and before the queries below, which read its new state.
    feed->next_frame(keys);
    for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
        io.KeysDown[i] = feed->down(static_cast<KeyCode>(i));
    }
    // Modifiers come from the feed as well, so a modifier tapped within one frame agrees with the
    // key states given above.
    io.KeyCtrl = feed->down(KeyCode::ControlLeft) || feed->down(KeyCode::ControlRight);
    io.KeyShift = feed->down(KeyCode::ShiftLeft) || feed->down(KeyCode::ShiftRight);
    io.KeyAlt = feed->down(KeyCode::AltLeft) || feed->down(KeyCode::AltRight);
    io.KeySuper = feed->down(KeyCode::SuperLeft) || feed->down(KeyCode::SuperRight);

    // The loops below only set flags, so buttons released since the last frame have to be cleared
    // here.
    for (bool& down : io.MouseDown) {
        down = false;
    }
    for (const MouseButton& b : buttons.get_pressed()) {
        if (const int i = imgui_button(b); i >= 0) {
            io.MouseDown[i] = true;
        }
    }
    // A press and release within one frame still reads as a click.
    for (const MouseButton& b : buttons.get_just_pressed()) {
        if (const int i = imgui_button(b); i >= 0) {
            io.MouseDown[i] = true;
        }
    }
    // This is ImGui's value for no mouse position; it stays when the target has no window or the
    // pointer is outside it.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    if (const Window* w = target.window(); w && w->cursor_position) {
        // The cursor is in physical pixels and ImGui works in logical units: 300, 200 at scale 2
        // becomes 150, 100. A scale of zero or less counts as 1, which avoids dividing by it.
        const double s = w->scale_factor > 0.0f ? static_cast<double>(w->scale_factor) : 1.0;
        io.MousePos = ImVec2(static_cast<float>(w->cursor_position->x / s),
                             static_cast<float>(w->cursor_position->y / s));
    }
    for (const auto& c : characters.read()) {
        io.AddInputCharacter(static_cast<unsigned>(c.codepoint));
    }
    for (const auto& s : scrolls.read()) {
        // Added up, because several scroll events can arrive in one frame.
        io.MouseWheelH += s.delta.x;
        io.MouseWheel += s.delta.y;
    }
    // Comes last, since ImGui evaluates the input in io when a frame starts.
    begin_ui_frame(ui, target, time);
}

void update_wants_input(const UiContext& ui, GuiWantsInput& wants) {
    ImGui::SetCurrentContext(ui.context.get());
    const ImGuiIO& io = ImGui::GetIO();
    // The flag makes this ask about all windows, not just the current one.
    wants.pointer_over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
    wants.wants_pointer = io.WantCaptureMouse;
    // An item stays active while it is dragged, even when the pointer has left its window.
    wants.is_using_pointer = ImGui::IsAnyItemActive();
    wants.wants_keyboard = io.WantCaptureKeyboard;
    // With this flag the name is not used, and an open popup of another kind, such as a combo box,
    // counts too.
    wants.context_menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

// Every window of this frame that will be drawn. The implicit fallback
// window counts only once something was put into it, as ImGui then draws it.
void record_gui_areas(const UiContext& ui, UiWindow& target, GuiAreas& areas) {
    ImGui::SetCurrentContext(ui.context.get());
    const ImGuiContext& g = *ui.context;
    // The rectangles are only meaningful together with this window, so a lookup has to name both.
    areas.window = target.entity();
    // The list describes one frame; closed windows must not keep blocking the pointer.
    areas.rects.clear();
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden || (w->IsFallbackWindow && !w->WriteAccessed)) {
            continue;
        }
        // Position and size are in the logical units used for MousePos, and mesh picking scales
        // its pointer position the same way.
        areas.rects.push_back({{w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y}});
    }
}

}  // namespace

void GuiPlugin::build(App& app) const {
    app.init_resource<GuiWantsInput>();
    app.init_resource<GuiAreas>();
    app.init_resource<GuiClipboard>();
    app.add_systems(Startup, configure_gui);
    app.add_systems(PreUpdate, begin_gui_frame);
    // PostUpdate comes after the schedules in which windows are built, so both systems see the
    // whole frame's GUI.
    app.add_systems(PostUpdate, update_wants_input, record_gui_areas);
}

}  // namespace engine
