/*
 * Draws the display controls anew each frame and applies their edits at once. Sliders write
 * straight into the screens' transforms and curvature, while adding, copying and removing displays
 * only send messages, so the list of screens is not altered while it is being walked. The size
 * presets and the typed size meet in the two text fields of UiState, which are what the add button
 * reads. Saving a layout walks the same query as the list, after the sliders have run, so it
 * stores the placements as just edited.
 */
#include "controller_ui/widgets/display_panel.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>
#include <glm/gtc/quaternion.hpp>

#include "capture/curved_plane_mesh.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"
#include "controller_ui/widgets/key_binding_editor.hpp"
#include "controller_ui/widgets/size_text.hpp"

namespace skyloom {
namespace {

namespace cm = ipc_messages::client_message;

// The combo lists the presets in this order, and a preset left out here could not be chosen.
constexpr std::array<DisplaySizePreset, 9> kSelectorOrder{
    DisplaySizePreset::Custom,    DisplaySizePreset::R1920x1080, DisplaySizePreset::R1600x900,
    DisplaySizePreset::R1440x900, DisplaySizePreset::R1366x768,  DisplaySizePreset::R1280x800,
    DisplaySizePreset::R1280x720, DisplaySizePreset::R1024x768,  DisplaySizePreset::R800x600,
};

// The GUI identity of a screen's header and contents: its entity.
const void* screen_key(engine::Entity e) {
    // Generation and index together keep a reused index from inheriting an old screen's GUI state:
    // generation 2 with index 5 gives 0x200000005. The pointer is only an identity and must not be
    // dereferenced.
    const std::uint64_t bits = (std::uint64_t{e.generation} << 32) | e.index;
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits));
}

// A collapsing header whose label is drawn as it is: ImGui hides what
// follows "##" in a label, so the header carries none and the text is put
// where ImGui would put it.
bool screen_header(Gui& gui, engine::Entity e, const std::string& label) {
    // Read before the header is drawn, since drawing it moves the cursor on to the next line.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const bool open =
        ImGui::TreeNodeEx(screen_key(e), ImGuiTreeNodeFlags_CollapsingHeader, "%s", "");
    // Must directly follow the header, because record takes the rectangle and identity of the last
    // item.
    gui.record(label);
    // The offset leaves room for the arrow: with a 16 pixel font and a horizontal padding of 4,
    // the text starts 16 + 12 = 28 pixels from the left edge.
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + ImGui::GetFontSize() + padding.x * 3.0F, at.y + padding.y),
        ImGui::GetColorU32(ImGuiCol_Text), label.data(), label.data() + label.size());
    return open;
}

// The slider also reports a change when it brings a stored curvature into 0 to 1, so the mesh is
// then rebuilt without a drag. The new mesh replaces the old one behind the same handle; if the
// handle has no mesh, only the curvature value changes.
void curvature_slider(Gui& gui, VideoRendererInfo& screen, engine::Assets<engine::Mesh>& meshes) {
    if (!gui.slider("Curvature", screen.curvature, 0.0F, 1.0F, "")) {
        return;
    }
    if (engine::Mesh* mesh = meshes.get_mut(screen.mesh)) {
        *mesh = build_curved_plane_mesh(screen.world_width, screen.world_height, screen.curvature);
    }
}

void position_sliders(Gui& gui, engine::Transform& transform) {
    gui.text("Position");
    gui.slider("x", transform.translation.x, -20.0F, 20.0F);
    gui.slider("y", transform.translation.y, -20.0F, 20.0F);
    gui.slider("z", transform.translation.z, -20.0F, 20.0F);
}

void rotation_sliders(Gui& gui, engine::Transform& transform) {
    gui.text("Rotation");
    // A copy, because q refers to the transform itself and the sliders overwrite it.
    const glm::quat before = transform.rotation;
    glm::quat& q = transform.rotation;
    // Joined with |= rather than ||, which would skip drawing the remaining sliders once one had
    // changed.
    bool changed = gui.slider("x", q.x, -1.0F, 1.0F);
    changed |= gui.slider("y", q.y, -1.0F, 1.0F);
    changed |= gui.slider("z", q.z, -1.0F, 1.0F);
    changed |= gui.slider("w", q.w, -1.0F, 1.0F);
    if (changed) {
        // Moving one component breaks the unit length, so the other three shift as well: from x 0,
        // w 1, dragging x to 1 ends at about 0.707 for both.
        q = rotation_after_change(before, q);
    }
}

void screen_block(Gui& gui, DisplayPanel& panel, engine::Entity e, engine::Transform& transform,
                  VideoRendererInfo& screen) {
    const std::string label =
        screen.monitor.friendly_name + " (" + std::to_string(screen.monitor.id) + ")";
    if (!screen_header(gui, e, label)) {
        return;
    }
    // Each screen repeats the same button and slider labels, so its key is pushed to keep their
    // identities apart. A closed header returns before the push, which keeps PushID and PopID
    // paired.
    ImGui::PushID(screen_key(e));
    display_row_buttons(gui, screen, panel.client);
    curvature_slider(gui, screen, panel.meshes);
    gui.section("Position & Rotation", [&] {
        gui.framed_group(0, [&] { position_sliders(gui, transform); });
        gui.framed_group(1, [&] { rotation_sliders(gui, transform); });
    });
    ImGui::PopID();
}

// The preset is read before the list can change it, so a choice made in this frame shows or hides
// the size fields, and renames the combo, in the next one.
void size_row(Gui& gui, UiState& ui) {
    if (ui.display_size_preset == DisplaySizePreset::Custom) {
        custom_size_row(gui, ui);
        gui.same_line();
    }
    // ImGui gets data() as a C string, so the preset labels must be null-terminated.
    const std::string_view chosen = display_size_label(ui.display_size_preset);
    // EndCombo only after a true BeginCombo.
    if (ImGui::BeginCombo("##display_size", chosen.data())) {
        display_size_selector(gui, ui);
        ImGui::EndCombo();
    }
    gui.record("display_size");
}

// The stored rotation is ordered x, y, z, w, unlike glm's quaternion constructor, which takes w
// first.
common_skf::Transform stored_transform(const engine::Transform& t) {
    return {{t.translation.x, t.translation.y, t.translation.z},
            {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w},
            {t.scale.x, t.scale.y, t.scale.z}};
}

// Without a binding for Recenter only the first hint is left out.
void recenter_hints(Gui& gui, const InputController& input) {
    if (const auto recenter = input.key_bindings.find(InputAction::Recenter);
        recenter != input.key_bindings.end()) {
        gui.text("🔄 Press " + format_key_combination(recenter->second) +
                 " to recenter the displays");
    }
    gui.text("⌨ Press 1 to 9 to recenter specific display");
}

}  // namespace

glm::quat rotation_after_change(const glm::quat& before, const glm::quat& changed) {
    const glm::quat& q = changed;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length is caught too; the second test catches an
    // infinite one. Dividing by a zero length would put NaN into the transform.
    if (!(length > 0.0F) || !std::isfinite(length)) {
        return before;
    }
    return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

void display_row_buttons(Gui& gui, const VideoRendererInfo& screen,
                         engine::EventWriter<ipc_messages::ClientMessage>& client) {
    if (gui.button("🗑 Remove")) {
        client.send(cm::RemoveDisplay{screen.monitor});
    }
    gui.same_line();
    if (gui.button("Copy")) {
        client.send(cm::CopyDisplay{screen.monitor});
    }
}

// The limit counts characters, not the value: pasting "1920.5" into an empty field leaves "1920".
// The texts stay unparsed until a display is added.
void custom_size_row(Gui& gui, UiState& ui) {
    constexpr std::size_t kMaxCodePoints = 4;
    constexpr float kWidth = 60.0F;
    gui.input_text("##width", "Width", ui.custom_width, kMaxCodePoints, kWidth, true);
    gui.same_line();
    gui.text("x");
    gui.same_line();
    gui.input_text("##height", "Height", ui.custom_height, kMaxCodePoints, kWidth, true);
}

void display_size_selector(Gui& gui, UiState& ui) {
    for (const DisplaySizePreset preset : kSelectorOrder) {
        const std::string_view label = display_size_label(preset);
        const bool clicked = ImGui::Selectable(label.data(), preset == ui.display_size_preset);
        // Recorded before the click is handled, while the entry is still the last item.
        gui.record(label);
        if (clicked) {
            ui.display_size_preset = preset;
            common_skf::print_line("Display size changed to: " + std::string(label));
            const DisplaySize size = display_size_of(preset);
            // The add button reads only these texts, so a preset takes effect by being written
            // here. Choosing Custom also overwrites what was typed.
            ui.custom_width = std::to_string(size.width);
            ui.custom_height = std::to_string(size.height);
        }
    }
}

void add_display_action(Gui& gui, const UiState& ui,
                        engine::EventWriter<ipc_messages::ClientMessage>& client,
                        engine::EventWriter<ipc_messages::ServerMessage>& server) {
    if (gui.button("➕ Add Display")) {
        // A size that is not finite would be sent as null, which the
        // library refuses: such a text counts as unreadable.
        const auto width = parse_size_text(ui.custom_width);
        const auto height = parse_size_text(ui.custom_height);
        // Width is checked first, so two unreadable fields give only the width popup. With "1600"
        // and "900" both checks pass and AddDisplay carries 1600 and 900.
        if (!width || !std::isfinite(*width)) {
            server.send(ipc_messages::server_message::ShowPopup{"Invalid width"});
        } else if (!height || !std::isfinite(*height)) {
            server.send(ipc_messages::server_message::ShowPopup{"Invalid height"});
        } else {
            common_skf::print_line("Adding display: " + common_skf::float_display(*width) + "x" +
                                   common_skf::float_display(*height));
            client.send(cm::AddDisplay{*width, *height});
        }
    }
    gui.same_line();
    if (gui.button("🗑 Remove All")) {
        client.send(cm::RemoveAllDisplays{});
    }
}

// Placements carry no monitor identity, so their position in the list is all that ties them to a
// screen. Saving under an existing name replaces that setup, and with no screens an empty list is
// stored.
void layout_save_panel(Gui& gui, UiState& ui, common_skf::DisplaySetupStore& setups,
                       PanelScreens& screens) {
    gui.input_text("##layout_name", "Enter Layout Setup Name", ui.layout_name);
    if (gui.button("Save")) {
        std::vector<common_skf::Transform> placements;
        for (auto [e, transform, screen] : screens) {
            placements.push_back(stored_transform(transform));
        }
        // On the file as it is now, locked against the library's removals:
        // setups it removed stay removed and its edit in progress is not
        // lost. A file that cannot be read keeps the record in memory; the
        // store logs every failure.
        (void)setups.reload_and_update(
            [&](common_skf::SkyloomDisplaySetup& s) { s.setups[ui.layout_name] = placements; });
    }
    gui.text("Save display layout to use this setup later");
}

void manage_display_widget(Gui& gui, const OneShotSystems& one_shots, engine::Commands& commands) {
    if (gui.button("⌨ Reset Displays")) {
        one_shots.run_one_shot_system(commands, OneShotKind::ResetDisplays);
    }
    gui.same_line();
    if (gui.button("⌨ Sync Displays Positions")) {
        one_shots.run_one_shot_system(commands, OneShotKind::SyncDisplayPositions);
    }
}

// The screens are drawn before the save button, so a slider move is already in the transforms when
// Save is handled in the same frame.
void display_section(Gui& gui, DisplayPanel& panel) {
    gui.section("💻 Manage Displays", [&] {
        for (auto [e, transform, screen] : panel.screens) {
            screen_block(gui, panel, e, transform, screen);
        }
        size_row(gui, panel.ui);
        add_display_action(gui, panel.ui, panel.client, panel.server);
    });
    gui.separator();
    layout_save_panel(gui, panel.ui, panel.setups, panel.screens);
    gui.separator();
    gui.checkbox("Enable display control", panel.app.display_control_enabled);
    gui.text("Allow controlling displays with mouse and keyboard");
    gui.separator();
    manage_display_widget(gui, panel.one_shots, panel.commands);
    gui.separator();
    recenter_hints(gui, panel.input.value());
}

}  // namespace skyloom
