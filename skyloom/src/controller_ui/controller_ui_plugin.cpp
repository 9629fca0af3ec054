/*
 * Wires the controller window into the app: its resources first, then one system each for
 * start-up, the GUI pass and Update, the last two behind run conditions.
 */
#include "controller_ui/controller_ui_plugin.hpp"

#include "common_skf/settings_store.hpp"
#include "controller_ui/app_menu.hpp"
#include "controller_ui/fonts/ui_fonts.hpp"
#include "controller_ui/widgets/drawn_items.hpp"
#include "controller_ui/widgets/key_binding_editor.hpp"
#include "engine/gui/gui_plugin.hpp"
#include "settings/global_hot_keys.hpp"

namespace skyloom {

void ControllerUiPlugin::build(engine::App& app) const {
    app.add_plugin(engine::GuiPlugin{})
        .insert_resource(UiFontFiles{font_folder, symbol_font})
        .init_resource<UiFonts>()
        .init_resource<DrawnItems>();
    app.add_systems(engine::Startup, load_ui_fonts);
    // app_menu takes this store by reference and can't do without it, so the window waits until
    // the store exists.
    app.add_systems(engine::GuiPass, app_menu,
                    engine::run_if(engine::resource_exists<common_skf::Store<GlobalHotKeys>>));
    app.add_systems(engine::Update, handle_keyboard_input,
                    engine::run_if(binding_edit_in_progress));
}

}  // namespace skyloom
