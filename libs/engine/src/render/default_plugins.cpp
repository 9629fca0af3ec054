/*
 * Adds the log, window and render plugins, in that order.
 */
#include "engine/render/default_plugins.hpp"

#include "engine/app.hpp"

namespace engine {

void DefaultPlugins::build(App& app) const {
    app.add_plugin(log);
    app.add_plugin(window);
    app.add_plugin(render);
}

}  // namespace engine
