#pragma once

#include <string>
#include <string_view>

#include "common_skf/settings_store.hpp"
#include "controller_ui/widgets/gui.hpp"
#include "data/ui_state.hpp"
#include "engine/window/input.hpp"
#include "settings/global_hot_keys.hpp"
#include "settings/hot_key_event.hpp"
#include "settings/input_action.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// Each key's debug form (`KeyE`, `Unidentified(Xkb(38))`) joined by " + ";
/// empty for no keys.
std::string format_key_combination(const KeyCombination& keys);
/// "Press keys..." while nothing is recorded, else the combination.
std::string format_recording(const KeyCombination& keys);

std::string_view hotkey_label(HotKeyEvent event);
std::string_view hotkey_description(HotKeyEvent event);
std::string_view action_label(InputAction action);
std::string_view action_description(InputAction action);

/// One row of the hotkey list: label and description, then the recording
/// while this row is edited (with Save, Cancel and Clear under it), else
/// the keys (or "Not set") and Edit. Save stores the recording even when
/// it is empty (such a hotkey never fires); Save and Clear save the record.
void hotkey_binding_row(Gui& gui, HotKeyEvent event, UiState& ui,
                        common_skf::Store<GlobalHotKeys>& hotkeys);
/// As hotkey_binding_row, for a navigation action: Save replaces the
/// binding only with a non-empty recording, and saves the record either way.
void input_binding_row(Gui& gui, InputAction action, UiState& ui,
                       common_skf::Store<InputController>& input);

/// Run condition: a hotkey or an action binding is being edited.
bool binding_edit_in_progress(const UiState& ui);

/// Appends every held key not yet recorded, in the order it went down
/// (named keys before unidentified ones within a frame); never removes one.
void handle_keyboard_input(const engine::ButtonInput<engine::KeyCode>& keys,
                           const engine::ButtonInput<engine::NativeKey>& native_keys, UiState& ui);

}  // namespace skyloom
