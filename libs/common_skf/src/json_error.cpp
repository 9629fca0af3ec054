/*
 * Renders a JSON error as its message plus line and column.
 */
#include "common_skf/json_error.hpp"

#include <fmt/format.h>

namespace common_skf {

std::string JsonError::to_string() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace common_skf
