/*
 * Draws the controller window anew in each GUI pass and writes what the person changes straight
 * into the settings stores and UiState. app_menu sets up the context, position and fonts, then
 * window_contents lays out the sections from top to bottom. Once they are laid out,
 * fit_to_contents adapts the window's size and remember_position stores its corner. The ImGui
 * calls depend on their order: the helpers that read the current window must run between Begin and
 * End, and each font pushed is popped in reverse.
 */
#include "controller_ui/app_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "controller_ui/widgets/glasses_panels.hpp"
#include "controller_ui/widgets/gui.hpp"
#include "controller_ui/widgets/key_binding_editor.hpp"

namespace skyloom {
namespace {

// The order here is the order of the rows; the number given to each row's group comes from the
// enum value, not from the position in this list.
constexpr std::array<HotKeyEvent, 3> kHotkeys{
    HotKeyEvent::BackToSkyloom, HotKeyEvent::BringAppToCurrentDisplay, HotKeyEvent::Recenter};

constexpr std::array<std::string_view, 4> kHotkeyHelp{
    "Supported modifiers: Ctrl, Alt, Shift, Super",
    "Click on edit to change the hotkey",
    "Press edit-save to save the hotkey",
    "Press clear to remove the hotkey",
};

constexpr std::array<std::string_view, 4> kInstructions{
    "These key bindings will only work when you are in Skyloom",
    "Hold a display with Left Mouse and move to move it",
    "Hold a display with Right Mouse and move to rotate it",
    "Hold a display with Left/Right Mouse + KeyBindings to move/rotate it",
};

void hotkey_section(Gui& gui, UiState& state, common_skf::Store<GlobalHotKeys>& hotkeys) {
    gui.section("Global Hotkey Bindings", [&] {
        for (const HotKeyEvent event : kHotkeys) {
            gui.framed_group(static_cast<int>(event),
                             [&] { hotkey_binding_row(gui, event, state, hotkeys); });
        }
        gui.separator();
        if (state.show_hotkey_help) {
            for (const std::string_view line : kHotkeyHelp) {
                gui.text(line);
            }
            gui.separator();
        }
        if (gui.button("🔄 Reset to Defaults")) {
            // The reset writes the defaults; the save after it writes them
            // once more, a second try for a first write that failed (each
            // failure is logged).
            (void)hotkeys.reset();
            (void)hotkeys.save();
        }
        gui.same_line();
        // The help lines are drawn above this button, so a click shows or hides them from the next
        // frame on.
        if (gui.button("ℹ Help")) {
            state.show_hotkey_help = !state.show_hotkey_help;
        }
    });
}

void sensitivity_sliders(Gui& gui, common_skf::Store<InputController>& input) {
    InputController& c = input.value_mut();
    // `|=` evaluates its right side whatever `changed` holds, so all four sliders are drawn. With
    // `||`, a change in one would skip the ones after it for that frame. One save then covers the
    // changes of the frame; a drag over several frames saves in each frame that changes a value.
    bool changed = gui.slider("Sensitivity", c.sensitivity, 0.2F, 5.0F);
    changed |= gui.slider("Rotation Sensitivity", c.rotation_sensitivity, 0.02F, 0.1F);
    changed |= gui.slider("Walk Speed", c.walk_speed, 1.0F, 10.0F);
    changed |= gui.slider("Run Speed", c.run_speed, 1.0F, 25.0F);
    if (changed) {
        (void)input.save();
    }
}

void input_section(Gui& gui, UiState& state, common_skf::Store<InputController>& input) {
    gui.section("Input Key Bindings", [&] {
        gui.section("Sensitivity", [&] { sensitivity_sliders(gui, input); });
        gui.separator();
        gui.section("Instructions", [&] {
            for (const std::string_view line : kInstructions) {
                gui.text(line);
            }
        });
        gui.separator();
        // The index doubles as the enum value, so the InputAction values must run from 0 without
        // gaps, in the order of `names`. A new action gets its row here without further changes.
        for (std::size_t i = 0; i < common_skf::EnumVariants<InputAction>::names.size(); ++i) {
            const auto action = static_cast<InputAction>(i);
            gui.framed_group(static_cast<int>(i),
                             [&] { input_binding_row(gui, action, state, input); });
        }
        if (gui.button("🔄 Reset to Defaults")) {
            (void)input.reset();
        }
    });
}

void exit_row(Gui& gui, engine::EventWriter<engine::AppExit>& exit) {
    // Sending the event doesn't cut the frame short: the version text and the rest of app_menu
    // still run.
    if (gui.button("🚪 Exit")) {
        exit.send(engine::AppExit::success());
    }
    gui.same_line();
    gui.text("Version: 0.0.1");
}

void window_contents(Gui& gui, DisplayPanel& display, common_skf::Store<InputController>& input,
                     common_skf::Store<GlassState>* glasses,
                     common_skf::Store<GlobalHotKeys>& hotkeys,
                     engine::EventWriter<engine::AppExit>& exit,
                     engine::EventWriter<ar_bridge::FusionCommand>& fusion) {
    UiState& state = display.ui;
    gui.section("💻 Display", [&] { display_section(gui, display); });
    gui.separator();
    gui.section("👓 Glasses", [&] {
        if (glasses == nullptr) {
            gui.text("No glasses connected");
        } else {
            glasses_panel(gui, *glasses);
        }
    });
    // Without glasses the separator goes together with the section, so two separators never follow
    // each other.
    if (glasses != nullptr) {
        gui.separator();
        gui.section("🔄 Calibration", [&] { calibration_panel(gui, glasses->value(), fusion); });
    }
    gui.separator();
    hotkey_section(gui, state, hotkeys);
    gui.separator();
    input_section(gui, state, input);
    gui.separator();
    exit_row(gui, exit);
}

// A grip or a border of the window held: the person sizes it by hand.
bool sized_by_hand_now(ImGuiWindow* window) {
    const ImGuiID active = ImGui::GetActiveID();
    // ImGui numbers a window's resize corners 0 to 3 and its four directions likewise, so one
    // counter covers both the grips and the borders.
    for (int n = 0; n < 4; ++n) {
        if (active == ImGui::GetWindowResizeCornerID(window, n) ||
            active == ImGui::GetWindowResizeBorderID(window, static_cast<ImGuiDir>(n))) {
            return true;
        }
    }
    return false;
}

// The window fits what its open sections show, growing as they open and
// shrinking as they close, down to the display's bottom; its corner stays.
// Once the person has sized it by hand it keeps that size and only grows.
// The GUI's own storage for the window remembers which of the two holds.
void fit_to_contents() {
    // Must run after the contents are laid out, because ImGui works out the fitting size from how
    // far the window's items reach.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID by_hand = ImGui::GetID("#sized_by_hand");
    // Checked before the early return below, so a grip held is noted even in a frame that sets no
    // size. The mark is never cleared here; it lives in ImGui's storage and not in the settings,
    // so a new run starts out fitting again.
    if (sized_by_hand_now(window)) {
        storage->SetBool(by_hand, true);
    }
    // A collapsed window shows only its title bar, and while the AutoFitFrames counters run ImGui
    // is still sizing the window itself.
    if (window->Collapsed || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0) {
        return;
    }
    const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(window);
    const ImVec2 current = window->SizeFull;
    // On a display 1080 high with the window's top at 200, 880 remain: contents 1200 high are cut
    // to 880, contents 500 high keep 500.
    const float room = ImGui::GetIO().DisplaySize.y - window->Pos.y;
    // Whole points, as the GUI keeps a size set, and never below the GUI's
    // least window (a size of 0 would ask it to fit the window itself).
    const ImVec2 least = ImGui::GetStyle().WindowMinSize;
    // Without the rounding, a fit of 412.6 would never equal the 412 that ImGui keeps, and the
    // size would be set again in every frame.
    ImVec2 size(std::max(least.x, std::floor(fit.x)),
                std::max(least.y, std::floor(std::min(fit.y, room))));
    // Each side takes the larger value: a window pulled to 600 by 400 whose contents need 500 by
    // 700 becomes 600 by 700, and stays so when a section closes.
    if (storage->GetBool(by_hand)) {
        size = ImVec2(std::max(current.x, size.x), std::max(current.y, size.y));
    }
    if (size.x != current.x || size.y != current.y) {
        ImGui::SetWindowSize(size);
    }
}

void remember_position(common_skf::Store<AppSettings>& settings) {
    // Compared in every frame but saved only after a move, so a window at rest causes no writes.
    const ImVec2 corner = ImGui::GetWindowPos();
    auto& saved = settings.value_mut().menu_position;
    // Exact comparison; a NaN differs from everything.
    if (corner.x != saved.first || corner.y != saved.second) {
        saved = {corner.x, corner.y};
        (void)settings.save();
    }
}

}  // namespace

void app_menu(engine::UiContext& ui, const UiFonts& fonts, DrawnItems& drawn,
              engine::Query<engine::Entity, engine::With<engine::PrimaryWindow>> primary,
              UiState& state, AppState& app_state, common_skf::Store<GlassState>* glasses,
              common_skf::Store<GlobalHotKeys>& hotkeys, common_skf::Store<InputController>& input,
              common_skf::Store<AppSettings>& settings, common_skf::DisplaySetupStore& setups,
              engine::Assets<engine::Mesh>& meshes, PanelScreens screens,
              const OneShotSystems& one_shots, engine::Commands& commands,
              engine::EventWriter<engine::AppExit> exit,
              engine::EventWriter<ipc_messages::ClientMessage> client,
              engine::EventWriter<ipc_messages::ServerMessage> server,
              engine::EventWriter<ar_bridge::FusionCommand> fusion) {
    // Cleared before the early return, so that a frame without a window doesn't keep the items of
    // the last one.
    drawn.clear();
    if (!primary.single()) {
        return;
    }
    // ImGui works on one global current context, so this has to come before every other ImGui call
    // here.
    ImGui::SetCurrentContext(ui.context.get());
    Gui gui(fonts, drawn);
    const auto [x, y] = settings.value().menu_position;
    // The condition lets the saved corner apply only once; otherwise each frame would pull the
    // window back from where it was dragged.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Once);
    // The title in the heading style; the contents in the body font.
    ImGui::PushFont(fonts.strong != nullptr ? fonts.strong : ImGui::GetFont());
    const bool open = ImGui::Begin("⚙");
    ImGui::PushFont(fonts.body != nullptr ? fonts.body : ImGui::GetFont());
    if (open) {
        DisplayPanel display{state,   app_state, input,  setups,    meshes,
                             screens, client,    server, one_shots, commands};
        window_contents(gui, display, input, glasses, hotkeys, exit, fusion);
        fit_to_contents();
    }
    // Outside the `open` branch because Begin returns false for a collapsed window, which can
    // still be dragged.
    remember_position(settings);
    // The body font was pushed inside the window and is popped before End, the heading font after
    // it. End is due even when Begin returned false.
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopFont();
}

}  // namespace skyloom
