#pragma once

#include "ar_bridge/fusion_command.hpp"
#include "common_skf/settings_store.hpp"
#include "controller_ui/fonts/ui_fonts.hpp"
#include "controller_ui/widgets/display_panel.hpp"
#include "controller_ui/widgets/drawn_items.hpp"
#include "data/ui_state.hpp"
#include "engine/app_exit.hpp"
#include "engine/event.hpp"
#include "engine/query.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window.hpp"
#include "settings/app_settings.hpp"
#include "settings/glass_state.hpp"
#include "settings/global_hot_keys.hpp"
#include "settings/input_controller.hpp"

namespace skyloom {

/// The controller window "⚙", drawn in the GUI pass: the display, glasses
/// and calibration sections, the two binding lists and the exit row. It is
/// placed at AppSettings.menu_position once per run; every frame in which
/// the GUI reports another top-left corner (a drag, collapsed or not), the
/// corner is written there and "app_settings" saved. Without exactly one
/// primary window nothing is drawn.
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
              engine::EventWriter<ar_bridge::FusionCommand> fusion);

}  // namespace skyloom
