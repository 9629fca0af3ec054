/*
 * Turns wide text and raw bytes into forms fit for the record, and reads environment variables. A
 * failed Win32 size query gives an empty string.
 */
#include "texts.hpp"

#include <windows.h>

namespace embedding {

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int wide_length = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide_length, utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

std::string hex_bytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast, a byte such as 0xc3 could be negative and index outside the digits; here
    // it gives "c3".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

std::wstring environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The first size counts the terminator, the second length does not: "ab" gives 3, then 2. A
  // value that grew between the calls yields empty.
  value.resize(length < size ? length : 0);
  return value;
}

}  // namespace embedding
