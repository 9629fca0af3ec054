#pragma once

#include <string>
#include <string_view>

namespace platform::x11 {

/// X hands out names as bytes: atom names and output names are Latin-1 by
/// the protocol, though clients often store UTF-8. Valid UTF-8 is kept as it
/// is; anything else is read as Latin-1, so the result is always UTF-8.
std::string text_from_x_bytes(std::string_view bytes);

}  // namespace platform::x11
