/*
 * Finds the JSON text behind the "--json" argument, reads it into a CliArgs record and prints the
 * outcome; a missing argument and an unreadable text both return nothing.
 */
#include "data/cli.hpp"

#include <algorithm>

#include "common_skf/debug_form.hpp"
#include "common_skf/line_printer.hpp"

namespace skyloom {

std::optional<common_skf::CliArgs> read_cli_args(const std::vector<std::string>& args) {
    const auto flag = std::find(args.begin(), args.end(), "--json");
    // The end test has to come first, since std::next must not be applied to the end iterator.
    if (flag == args.end() || std::next(flag) == args.end()) {
        return std::nullopt;
    }
    auto read = common_skf::cli_args_from_json(*std::next(flag));
    if (!read) {
        common_skf::println("Failed to parse CLI Args: {}", read.error().to_string());
        return std::nullopt;
    }
    common_skf::println("Parsed CLI Args: {}", common_skf::debug_form(*read));
    return std::move(*read);
}

}  // namespace skyloom
