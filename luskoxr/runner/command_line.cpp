/*
 * Splits the process's command line with the Windows shell's rules and converts each argument from
 * UTF-16 to UTF-8.
 */
#include "command_line.hpp"

#include <cwchar>

#include <windows.h>
#include <shellapi.h>

namespace luskoxr {

std::vector<std::string> command_line_arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf16_to_utf8(argv[i]));
  // The array and its texts are one block, freed only after the texts have been converted.
  LocalFree(argv);
  return arguments;
}

std::string utf16_to_utf8(const wchar_t* utf16) {
  if (utf16 == nullptr) return {};
  const int input_length = static_cast<int>(std::wcslen(utf16));
  // The first call only measures. WC_ERR_INVALID_CHARS makes a lone surrogate fail instead of
  // turning into a replacement character.
  const int target_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, input_length,
                                                nullptr, 0, nullptr, nullptr);
  if (target_length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(target_length), '\0');
  const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, input_length,
                                            utf8.data(), target_length, nullptr, nullptr);
  if (converted == 0) return {};
  return utf8;
}

}  // namespace luskoxr
