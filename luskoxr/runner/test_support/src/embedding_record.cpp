/*
 * Copies the embedding's record out as text and cuts it into lines, with a splitter that also
 * serves record files.
 */
#include "runner_test_support/embedding_record.hpp"

#include "embedding/embedding.h"

namespace luskoxr::test_support {

std::vector<std::string> recorded_lines() {
  // Called without a buffer first, just to learn how much room the text needs.
  std::string text(embedding_record_copy(nullptr, 0), '\0');
  text.resize(embedding_record_copy(text.data(), text.size()));
  return split_lines(text);
}

// A final newline adds no empty line, but a blank line inside is kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace luskoxr::test_support
