#pragma once

#include <string>
#include <vector>

namespace luskoxr {

/// The process's arguments without the program path, as UTF-8; empty when
/// the command line cannot be split.
[[nodiscard]] std::vector<std::string> command_line_arguments();

/// "" for a null text, one that is not valid UTF-16 (a lone surrogate) and a
/// failed conversion.
[[nodiscard]] std::string utf16_to_utf8(const wchar_t* utf16);

}  // namespace luskoxr
