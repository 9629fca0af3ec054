#pragma once

namespace engine {

class App;

/// What the immediate-mode GUI wanted of the input in the last frame (a
/// resource of the GUI layer; absent without it).
struct GuiWantsInput {
    bool pointer_over_area = false;  ///< the pointer is over a GUI window
    bool wants_pointer = false;
    bool is_using_pointer = false;  ///< an item is being dragged or pressed
    bool wants_keyboard = false;
    bool context_menu_open = false;  ///< a popup is open

    bool none() const {
        return !pointer_over_area && !wants_pointer && !is_using_pointer && !wants_keyboard &&
               !context_menu_open;
    }
    bool operator==(const GuiWantsInput&) const = default;
};

/// The Dear ImGui layer over the renderer's UI context: PreUpdate passes
/// this frame's keyboard, mouse and text input to ImGui and starts its
/// frame, so systems of the GuiPass schedule can build windows; PostUpdate
/// fills GuiWantsInput and GuiAreas (read by the next frame's picking). No .ini file is read or written. Uses the
/// renderer's UiContext and the window plugin's input, found at the first
/// frame. The GUI's clipboard is the desktop's, through the window back end.
struct GuiPlugin {
    void build(App& app) const;
};

}  // namespace engine
