#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common_skf/cli_args.hpp"

namespace skyloom {

/// Reads the record after the first argument that is exactly "--json"
/// (`args` includes the program path). Prints "Parsed CLI Args: " and the
/// record, or "Failed to parse CLI Args: " and the reader's error; nothing
/// when there is no such argument or it is the last one.
std::optional<common_skf::CliArgs> read_cli_args(const std::vector<std::string>& args);

}  // namespace skyloom
