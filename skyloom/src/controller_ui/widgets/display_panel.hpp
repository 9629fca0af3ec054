#pragma once

#include <glm/gtc/quaternion.hpp>

#include "capture/video_renderer.hpp"
#include "common_skf/display_setups.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/widgets/gui.hpp"
#include "data/app_state.hpp"
#include "data/ui_state.hpp"
#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/event.hpp"
#include "engine/query.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// The screens in query order, the order of the "Manage Displays" list, of
/// the layout save and of recentering.
using PanelScreens = engine::Query<engine::Entity, engine::Transform&, VideoRendererInfo&>;

/// What the display section works on.
struct DisplayPanel {
    UiState& ui;
    AppState& app;
    const common_skf::Store<InputController>& input;
    common_skf::DisplaySetupStore& setups;
    engine::Assets<engine::Mesh>& meshes;
    PanelScreens& screens;
    engine::EventWriter<ipc_messages::ClientMessage>& client;
    engine::EventWriter<ipc_messages::ServerMessage>& server;
    const OneShotSystems& one_shots;
    engine::Commands& commands;
};

/// The contents of the section "💻 Display": the screens with their
/// buttons, curvature and placement, the size of a display to add, the
/// layout save, display control, reset and sync, and the recentering keys.
void display_section(Gui& gui, DisplayPanel& panel);

/// A rotation slider's result: the changed quaternion divided by its
/// length; one left without a length (all zero, or not finite) keeps
/// `before`.
glm::quat rotation_after_change(const glm::quat& before, const glm::quat& changed);

/// "🗑 Remove" and "Copy": RemoveDisplay or CopyDisplay with the monitor.
void display_row_buttons(Gui& gui, const VideoRendererInfo& screen,
                         engine::EventWriter<ipc_messages::ClientMessage>& client);
/// The two size fields ("Width" x "Height"), 4 code points each.
void custom_size_row(Gui& gui, UiState& ui);
/// The combo's list: Custom, then the fixed sizes; a click sets the preset,
/// prints "Display size changed to: " + its label and writes its size into
/// both fields.
void display_size_selector(Gui& gui, UiState& ui);
/// "➕ Add Display" (the typed size as AddDisplay, or the popup "Invalid
/// width" / "Invalid height") and "🗑 Remove All".
void add_display_action(Gui& gui, const UiState& ui,
                        engine::EventWriter<ipc_messages::ClientMessage>& client,
                        engine::EventWriter<ipc_messages::ServerMessage>& server);
/// The layout name and "Save": the setups file read again, then every
/// screen's placement in query order stored under the name as typed.
void layout_save_panel(Gui& gui, UiState& ui, common_skf::DisplaySetupStore& setups,
                       PanelScreens& screens);
/// "⌨ Reset Displays" and "⌨ Sync Displays Positions": their one-shot runs.
void manage_display_widget(Gui& gui, const OneShotSystems& one_shots, engine::Commands& commands);

}  // namespace skyloom
