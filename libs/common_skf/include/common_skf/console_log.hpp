#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace common_skf {

/// Installs the process's logger for good as a console output: each record
/// that `levels` keeps (parse_log_levels syntax, e.g. "info") becomes one
/// whole line "LEVEL target: message" on standard error, through the line
/// printer. Records offered before reach nothing. An error when the levels do
/// not parse or a logger is already installed (that one stays).
[[nodiscard]] tl::expected<void, std::string> install_console_log(std::string_view levels);

}  // namespace common_skf
