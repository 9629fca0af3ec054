#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace luskoxr::test_support {

/// The embedding's in-process record, one entry per line.
[[nodiscard]] std::vector<std::string> recorded_lines();
/// The lines of a record file's text.
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);

}  // namespace luskoxr::test_support
