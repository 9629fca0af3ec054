#pragma once

#include <string>

namespace glasses_drivers {

/// UTF-8 form of a NUL-terminated wide text (UTF-32 on Linux, UTF-16 on
/// Windows); invalid code points become U+FFFD.
[[nodiscard]] std::string wide_to_utf8(const wchar_t* text);

}  // namespace glasses_drivers
