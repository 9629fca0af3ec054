#pragma once

#include "engine/log_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"

namespace engine {

class App;

/// The engine's default plugin group: the log output, windows, monitors and
/// input, then the renderer. Change the settings before adding it:
///
///     engine::DefaultPlugins defaults;
///     defaults.window.primary_window.reset();
///     defaults.window.exit_condition = engine::ExitCondition::DontExit;
///     app.add_plugin(defaults);
struct DefaultPlugins {
    LogPlugin log;
    WindowPlugin window;
    RenderPlugin render;

    void build(App& app) const;
};

}  // namespace engine
