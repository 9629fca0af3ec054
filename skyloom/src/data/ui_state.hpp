#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/display_size_preset.hpp"
#include "settings/hot_key_event.hpp"
#include "settings/input_action.hpp"
#include "settings/key_value.hpp"

namespace skyloom {

/// The controller window's editing state (a resource; never stored).
struct UiState {
    /// The size of a virtual display to add, as typed.
    std::string custom_width = "1920";
    std::string custom_height = "1080";
    /// The combination recorded while a binding is edited.
    std::vector<KeyValue> recorded_keys;
    bool show_hotkey_help = false;
    /// A binding is being edited exactly while one of these two is set.
    std::optional<HotKeyEvent> editing_hotkey;
    std::optional<InputAction> editing_action;
    /// The current layout's name, the key it is saved under.
    std::string layout_name;
    DisplaySizePreset display_size_preset = DisplaySizePreset::Custom;
};

}  // namespace skyloom
