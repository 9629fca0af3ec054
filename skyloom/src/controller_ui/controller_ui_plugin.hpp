#pragma once

#include <filesystem>

#include "controller_ui/fonts/ui_fonts.hpp"
#include "engine/app.hpp"

namespace skyloom {

/// The controller window. Adds the immediate-mode GUI layer; loads the
/// window's fonts at start-up; draws the window (app_menu) in the GUI pass
/// while the GlobalHotKeys store exists; records the keys of a binding
/// being edited in Update.
struct ControllerUiPlugin {
    /// The DejaVu fonts' folder.
    std::filesystem::path font_folder = UiFontFiles{}.folder;
    /// The symbol font (Symbola) for what DejaVu lacks.
    std::filesystem::path symbol_font = UiFontFiles{}.symbols;

    void build(engine::App& app) const;
};

}  // namespace skyloom
