/*
 * Splits a command line into arguments at blanks outside double quotes, in one pass with a single
 * index.
 */
#include "platform/command_line_arguments.hpp"

#include <cstddef>

namespace platform {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line_arguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && is_blank(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            return arguments;
        }
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !is_blank(text[i]))) {
            std::size_t backslashes = 0;
            while (i < text.size() && text[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote switches quoting on or off.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else if (backslashes > 0) {
                // Without a quote after them, backslashes stand for themselves.
                argument.append(backslashes, '\\');
            } else {
                argument += text[i];
                ++i;
            }
        }
        // An argument of just two quotes is kept as an empty string, and an unclosed quote runs to
        // the end of the text.
        arguments.push_back(std::move(argument));
    }
}

}  // namespace platform
