/*
 * Converts Fps to text or a number, and text back to Fps, through tables indexed by ordinal; both
 * tables must keep the enum's order.
 */
#include "common_skf/fps.hpp"

namespace common_skf {
namespace {

constexpr std::array<std::string_view, 5> kTexts{"30", "60", "75", "90", "120"};
constexpr std::array<std::uint32_t, 5> kNumbers{30, 60, 75, 90, 120};

}  // namespace

std::string fps_to_string_value(Fps fps) {
    // An ordinal past the table, such as 5, makes at() throw std::out_of_range.
    return std::string(kTexts.at(static_cast<std::size_t>(fps)));
}

std::optional<Fps> fps_from_string(std::string_view text) {
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        if (kTexts[i] == text) {
            return static_cast<Fps>(i);
        }
    }
    return std::nullopt;
}

std::uint32_t fps_to_int(Fps fps) {
    return kNumbers.at(static_cast<std::size_t>(fps));
}

}  // namespace common_skf
