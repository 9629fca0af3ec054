#pragma once

#include <optional>
#include <string>

namespace platform {

/// The running program's first command-line argument, as it was started;
/// absent when it was started without one.
std::optional<std::string> program_first_argument();

}  // namespace platform
