/*
 * Decides which script is in force: the override if one is set, otherwise one parsed afresh from
 * the environment on each call. A mutex guards the override, and callers receive copies, so none
 * of them holds a reference into shared state. Text that does not parse counts as unset and leaves
 * the defaults standing.
 */
#include "script.hpp"

#include <charconv>
#include <mutex>

#include "texts.hpp"

namespace embedding {
namespace {

// The override is process-wide like the environment it stands for.
std::mutex override_mutex;
std::optional<Script> script_override;

// The whole text must be one number in range: "7x", an empty text and an overflowing value all
// give no result.
template <typename Number>
std::optional<Number> parse_number(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// from_chars does not accept a 0x prefix, so it is cut off first; a bare "0x" leaves an empty text
// and fails.
std::optional<UINT> parse_message(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    return parse_number<UINT>(text.substr(2), 16);
  }
  return parse_number<UINT>(text, 10);
}

// Matching is case-sensitive, so "Engine" causes no failure.
EmbeddingFailure parse_failure(std::wstring_view value) {
  if (value == L"engine") return EMBEDDING_FAIL_ENGINE;
  if (value == L"view") return EMBEDDING_FAIL_VIEW;
  return EMBEDDING_FAIL_NOTHING;
}

// Both halves must parse: "0x0005:-3" gives message 5 and result -3, while "5:" gives nothing.
std::optional<std::pair<UINT, LRESULT>> parse_handled_message(std::wstring_view value) {
  const std::string text = utf8_from_wide(value);
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {};
  const auto message = parse_message(std::string_view(text).substr(0, colon));
  const auto result = parse_number<LRESULT>(std::string_view(text).substr(colon + 1), 10);
  if (!message || !result) return {};
  return std::pair{*message, *result};
}

Script environment_script() {
  Script script;
  script.failure = parse_failure(environment_variable(L"LUSKOXR_EMBEDDING_FAIL"));
  if (const auto handled = parse_handled_message(environment_variable(L"LUSKOXR_EMBEDDING_HANDLE"))) {
    script.handled_message = handled->first;
    script.handled_result = handled->second;
  }
  script.record_path = environment_variable(L"LUSKOXR_EMBEDDING_RECORD");
  return script;
}

}  // namespace

Script current_script() {
  {
    const std::lock_guard lock(override_mutex);
    if (script_override) return *script_override;
  }
  return environment_script();
}

void override_script(std::optional<Script> script) {
  const std::lock_guard lock(override_mutex);
  script_override = std::move(script);
}

}  // namespace embedding
