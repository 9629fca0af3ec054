#include "x11/x_text.hpp"

#include "common_skf/utf8.hpp"

namespace platform::x11 {

std::string text_from_x_bytes(std::string_view bytes) {
    if (common_skf::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    // Latin-1's bytes are the first 256 code points.
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        common_skf::append_utf8(text, static_cast<unsigned char>(c));
    }
    return text;
}

}  // namespace platform::x11
