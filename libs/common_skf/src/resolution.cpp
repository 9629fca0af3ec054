/*
 * Maps Resolution to text and back through one table indexed by the enum's number, so kTexts must
 * keep the enum's order.
 */
#include "common_skf/resolution.hpp"

namespace common_skf {
namespace {

constexpr std::array<std::string_view, 7> kTexts{"480p",  "720p",  "1080p",   "1440p",
                                                 "2160p", "4320p", "Captured"};

}  // namespace

std::string resolution_to_string_value(Resolution resolution) {
    // at() throws std::out_of_range for a value beyond the table.
    return std::string(kTexts.at(static_cast<std::size_t>(resolution)));
}

std::optional<Resolution> resolution_from_string(std::string_view text) {
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        // The match is exact: 1080P gives nullopt.
        if (kTexts[i] == text) {
            return static_cast<Resolution>(i);
        }
    }
    return std::nullopt;
}

}  // namespace common_skf
