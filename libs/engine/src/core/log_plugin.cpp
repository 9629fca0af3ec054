/*
 * Installs the console log at the plugin's level; a failure is printed and the app carries on
 * without it.
 */
#include "engine/log_plugin.hpp"

#include "common_skf/console_log.hpp"
#include "common_skf/line_printer.hpp"

namespace engine {

void LogPlugin::build(App&) const {
    if (auto installed = common_skf::install_console_log(level); !installed) {
        common_skf::eprintln("No log output: {}", installed.error());
    }
}

}  // namespace engine
