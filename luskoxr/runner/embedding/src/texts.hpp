#pragma once

#include <string>
#include <string_view>

namespace embedding {

/// UTF-8 form of a wide text; invalid UTF-16 becomes U+FFFD.
[[nodiscard]] std::string utf8_from_wide(std::wstring_view text);
/// Lower-case hex of each byte, so any text survives a line-based record.
[[nodiscard]] std::string hex_bytes(std::string_view bytes);
/// The variable's value; empty when it is unset.
[[nodiscard]] std::wstring environment_variable(const wchar_t* name);

}  // namespace embedding
