/*
 * Draws the rows in which hotkeys and navigation actions are bound, and collects the keys pressed
 * for a new binding. The two row functions look up the entry in their store's record and hand
 * binding_row its texts, its keys and the callbacks in which the two lists differ. The edit itself
 * lives in UiState: Edit marks the row and empties recorded_keys, handle_keyboard_input adds to
 * them in the frames it is called, and Save, Cancel or Clear ends the edit.
 */
#include "controller_ui/widgets/key_binding_editor.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "common_skf/debug_form.hpp"
#include "data/key_state.hpp"

namespace skyloom {
namespace {

struct RowText {
    std::string_view label;
    std::string_view description;
};

// Indexed by the event's numeric value in texts(), without a bounds check: the order has to follow
// HotKeyEvent, and a new event needs its row at the matching position.
constexpr std::array<RowText, 3> kHotkeyTexts{{
    {"Back to Skyloom", "Return focus to Skyloom window"},
    {"Bring App To CurrentDisplay", "Bring the app to your current display"},
    {"Recenter", "Recenter the cursor"},
}};

// Follows the order of InputAction in the same way, since texts() uses the action's number as the
// index.
constexpr std::array<RowText, 12> kActionTexts{{
    {"Forward", "Move forward"},
    {"Back", "Move backward"},
    {"Left", "Move left"},
    {"Right", "Move right"},
    {"Up", "Move up"},
    {"Down", "Move down"},
    {"Run", "Hold Run key to move faster"},
    {"Recenter", "Recenter"},
    {"Start Calibration", "Start Calibration"},
    {"Increase Curvature", "Hold a display with mouse to increase curvature"},
    {"Decrease Curvature", "Hold a display with mouse to decrease curvature"},
    {"Sync Displays Positions", "Sync Displays Positions of Skyloom and System"},
}};

constexpr std::string_view kNotSet = "Not set";
const ImVec4 kRecordingYellow{1.0F, 1.0F, 0.0F, 1.0F};

const RowText& texts(HotKeyEvent event) {
    return kHotkeyTexts[static_cast<std::size_t>(event)];
}
const RowText& texts(InputAction action) {
    return kActionTexts[static_cast<std::size_t>(action)];
}

enum class EditChoice { None, Save, Cancel, Clear };

// The edited row's buttons, in a row under it.
EditChoice edit_buttons(Gui& gui) {
    // A click does not return at once, because the buttons after it still have to be drawn in that
    // frame.
    EditChoice choice = EditChoice::None;
    if (gui.button("💾 Save")) {
        choice = EditChoice::Save;
    }
    gui.same_line();
    if (gui.button("❌ Cancel")) {
        choice = EditChoice::Cancel;
    }
    gui.same_line();
    if (gui.button("🗑 Clear")) {
        choice = EditChoice::Clear;
    }
    return choice;
}

// What a row of either list needs to know of its entry.
template <typename T>
struct RowEntry {
    const RowText& text;
    bool edited;
    /// The bound keys; null shows "Not set".
    const KeyCombination* keys;
    // The store whose record `save` and `clear` change. `keys` points into that same record, so it
    // must not be read once either of them has run.
    common_skf::Store<T>& store;
};

// One row: label and description, a 20-point space, then the recording
// and the edit buttons under it, or the keys and Edit. `start` begins the
// edit, `save` and `clear` change the record before it is saved.
template <typename T, typename Start, typename Save, typename Clear>
void binding_row(Gui& gui, UiState& ui, const RowEntry<T>& row, Start&& start, Save&& save,
                 Clear&& clear) {
    // The group turns label and description into one item, so that same_line places the keys
    // beside both lines and not just beside the second.
    ImGui::BeginGroup();
    gui.strong(row.text.label);
    gui.small_grey(row.text.description);
    ImGui::EndGroup();
    gui.same_line(20.0F);
    if (!row.edited) {
        gui.mono(row.keys != nullptr ? format_key_combination(*row.keys) : std::string(kNotSet));
        gui.same_line();
        if (gui.button("🖊 Edit")) {
            // `row.edited` was worked out before the click, so this frame still shows the keys;
            // the recording appears with the next one, starting empty.
            start();
            ui.recorded_keys.clear();
        }
        return;
    }
    gui.text(format_recording(ui.recorded_keys), kRecordingYellow);
    const EditChoice choice = edit_buttons(gui);
    if (choice == EditChoice::None) {
        return;
    }
    // Cancel leaves record and store untouched. Save and Clear both write the store, even if
    // `save` declined to change anything.
    if (choice != EditChoice::Cancel) {
        choice == EditChoice::Save ? save() : clear();
        // A failed save is logged by the store; the change stays in memory.
        (void)row.store.save();
    }
    // Both fields are reset whichever list the row belongs to, because binding_edit_in_progress
    // stays true as long as either is set.
    ui.editing_hotkey.reset();
    ui.editing_action.reset();
    ui.recorded_keys.clear();
}

}  // namespace

std::string format_key_combination(const KeyCombination& keys) {
    std::string out;
    for (const KeyValue& key : keys) {
        if (!out.empty()) {
            out.append(" + ");
        }
        common_skf::debug_write(out, key);
    }
    return out;
}

std::string format_recording(const KeyCombination& keys) {
    return keys.empty() ? std::string("Press keys...") : format_key_combination(keys);
}

std::string_view hotkey_label(HotKeyEvent event) {
    return texts(event).label;
}
std::string_view hotkey_description(HotKeyEvent event) {
    return texts(event).description;
}
std::string_view action_label(InputAction action) {
    return texts(action).label;
}
std::string_view action_description(InputAction action) {
    return texts(action).description;
}

void hotkey_binding_row(Gui& gui, HotKeyEvent event, UiState& ui,
                        common_skf::Store<GlobalHotKeys>& hotkeys) {
    auto& map = hotkeys.value_mut().hotkeys;
    const auto entry = map.find(event);
    // Null, and so "Not set", covers two cases: no entry for the event, and an entry without a
    // value. A stored empty combination is not null and shows as an empty text.
    const KeyCombination* keys = entry != map.end() && entry->second ? &*entry->second : nullptr;
    // The buttons have equal labels in all rows, so the number keeps the rows apart; the word
    // keeps the two lists apart, whose enum numbers overlap.
    ImGui::PushID("hotkey");
    ImGui::PushID(static_cast<int>(event));
    binding_row(
        gui, ui, RowEntry<GlobalHotKeys>{texts(event), ui.editing_hotkey == event, keys, hotkeys},
        [&] { ui.editing_hotkey = event; },
        // Even an empty combination is stored; it never fires.
        [&] { map[event] = ui.recorded_keys; }, [&] { map.erase(event); });
    ImGui::PopID();
    ImGui::PopID();
}

void input_binding_row(Gui& gui, InputAction action, UiState& ui,
                       common_skf::Store<InputController>& input) {
    auto& map = input.value_mut().key_bindings;
    const auto entry = map.find(action);
    const KeyCombination* keys = entry != map.end() ? &entry->second : nullptr;
    ImGui::PushID("action");
    ImGui::PushID(static_cast<int>(action));
    binding_row(
        gui, ui, RowEntry<InputController>{texts(action), ui.editing_action == action, keys, input},
        [&] { ui.editing_action = action; },
        [&] {
            if (!ui.recorded_keys.empty()) {
                // emplace leaves an existing entry as it is, so without the erase the old keys
                // would survive the save.
                map.erase(action);
                map.emplace(action, ui.recorded_keys);
            }
        },
        [&] { map.erase(action); });
    ImGui::PopID();
    ImGui::PopID();
}

bool binding_edit_in_progress(const UiState& ui) {
    return ui.editing_hotkey.has_value() || ui.editing_action.has_value();
}

void handle_keyboard_input(const engine::ButtonInput<engine::KeyCode>& keys,
                           const engine::ButtonInput<engine::NativeKey>& native_keys, UiState& ui) {
    // A key held over several frames comes by in each of them; the search records it once. Since
    // released keys stay, keys pressed one after another end up in the same combination as keys
    // held together.
    const auto append = [&ui](const KeyValue& key) {
        if (std::find(ui.recorded_keys.begin(), ui.recorded_keys.end(), key) ==
            ui.recorded_keys.end()) {
            ui.recorded_keys.push_back(key);
        }
    };
    for (const engine::KeyCode key : keys.get_pressed()) {
        // Unidentified does not tell which key is meant, so it is left out here; the loop below
        // records such keys by their native code.
        if (key != engine::KeyCode::Unidentified) {
            append(KeyValue::key(key));
        }
    }
    for (const engine::NativeKey key : native_keys.get_pressed()) {
        append(key_value_of(key));
    }
}

}  // namespace skyloom
