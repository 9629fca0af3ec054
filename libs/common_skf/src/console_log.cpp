/*
 * Installs a log output that prints the level, target and message of a record through eprintln,
 * limited by a level filter given as text.
 */
#include "common_skf/console_log.hpp"

#include <fmt/format.h>

#include "common_skf/line_printer.hpp"
#include "common_skf/log.hpp"
#include "common_skf/log_filter.hpp"
#include "log_registry.hpp"

namespace common_skf {

tl::expected<void, std::string> install_console_log(std::string_view levels) {
    // Parsed before anything is installed, so a malformed filter text returns its parse error and
    // leaves the logging setup untouched.
    auto filter = parse_log_levels(levels);
    if (!filter) {
        return tl::make_unexpected(std::move(filter.error()));
    }
    const bool installed = install_log_output(
        [](LogLevel level, std::string_view target, std::string_view message) {
            eprintln("{} {}: {}", log_level_name(level), target, message);
        },
        std::move(*filter));
    if (!installed) {
        return tl::make_unexpected(std::string("a logger is already installed"));
    }
    return {};
}

}  // namespace common_skf
