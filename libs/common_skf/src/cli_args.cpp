/*
 * Passes CliArgs through the generic JSON codec in both directions, adding no checks of its own.
 */
#include "common_skf/cli_args.hpp"

#include "common_skf/json_codec.hpp"

namespace common_skf {

std::optional<std::string> cli_args_stringify(const CliArgs& args) {
    return to_json(args);
}

JsonResult<CliArgs> cli_args_from_json(std::string_view json) {
    return from_json<CliArgs>(json);
}

}  // namespace common_skf
