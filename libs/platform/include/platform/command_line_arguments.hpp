#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Splits a command-line text into arguments by the Windows rules for the
/// arguments after the program name: spaces and tabs separate; double quotes
/// group (and may open and close inside a word); 2n backslashes before a
/// quote give n backslashes and the quote groups, 2n+1 give n and a literal
/// quote; other backslashes are literal. Nothing is expanded. An empty or
/// blank text gives no argument; `""` gives one empty argument.
std::vector<std::string> split_command_line_arguments(std::string_view text);

}  // namespace platform
