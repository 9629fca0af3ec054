/*
 * Builds short source names for systems and ends the program with a message when something a
 * system or caller needs is absent. Both failure functions abort, so control does not return to
 * the caller.
 */
#include "engine/system.hpp"

#include <cstdlib>

#include "common_skf/line_printer.hpp"

namespace engine {

std::string source_name(const char* file, unsigned line) {
    std::string_view path(file);
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    return fmt::format("{}:{}", path, line);
}

void fail_missing(const SystemInfo& system, std::string_view what, std::string_view type_name) {
    common_skf::eprintln("engine: system {} ({}, {}) needs {} {}, which is not registered",
                         system.name, system.plugin.empty() ? "no plugin" : system.plugin,
                         system.schedule, what, type_name);
    std::abort();
}

void fail_missing_resource(std::string_view type_name) {
    common_skf::eprintln("engine: resource {} is not in the world", type_name);
    std::abort();
}

}  // namespace engine
