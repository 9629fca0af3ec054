#pragma once

#include <cstddef>
#include <string>

namespace common_skf {

/// A reader error: what went wrong and where. `line` and `column` are 1-based;
/// the column counts bytes up to and including the one where the reader
/// stopped (0 when the error lies before the first byte of a line).
struct JsonError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;

    /// "<message> at line L column C", the form the programs print.
    std::string to_string() const;

    bool operator==(const JsonError&) const = default;
};

}  // namespace common_skf
