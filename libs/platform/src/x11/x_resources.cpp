/*
 * Scans the resource text line by line through views into the caller's buffer, letting the last
 * Xft.dpi entry decide the scale.
 */
#include "x11/x_resources.hpp"

#include <charconv>
#include <cmath>

namespace platform::x11 {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // Also drops the \r of a CRLF line ending.
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

float scale_from_resources(std::string_view resources) {
    constexpr float kDefaultDpi = 96.0f;
    float dpi = 0.0f;
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const auto line = resources.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and an unterminated last line would
        // repeat forever.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);

        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") {
            continue;
        }
        const auto value = trim(line.substr(colon + 1));
        float parsed = 0.0f;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // A later entry overrides an earlier one, as in the resource database.
        if (ec == std::errc{} && ptr == value.data() + value.size()) {
            dpi = parsed;
        } else {
            // A malformed later entry, such as "96x", also discards an earlier valid one.
            dpi = 0.0f;
        }
    }
    // from_chars accepts "inf" and "nan", so both reach this check.
    if (!std::isfinite(dpi) || dpi <= 0.0f) {
        return 1.0f;
    }
    // 144 gives 1.5.
    return dpi / kDefaultDpi;
}

}  // namespace platform::x11
