/*
 * Appends a text in double quotes, escaping quotes, backslashes and ASCII control characters so
 * that it stays on one line. Other bytes are copied unchanged, without a UTF-8 check.
 */
#include "common_skf/debug_form.hpp"

#include <fmt/format.h>

namespace common_skf {

void append_debug_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the c < 0x20 test,
        // breaking up UTF-8 sequences.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\0':
                out.append("\\0");
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out.append(fmt::format("\\u{{{:x}}}", c));
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

}  // namespace common_skf
