#pragma once

#include <optional>
#include <string_view>

namespace skyloom {

/// A display size as typed: the whole text is an optional "+" or "-", then
/// digits with an optional point and fraction (or a point and a fraction
/// alone) and an optional exponent ("e" or "E", an optional sign, digits);
/// or inf, infinity or nan in any letter case after the optional sign.
/// Nothing else, not even a space. The value is the number correctly
/// rounded to f32: ±infinity past the largest, ±0 below the smallest
/// subnormal. None when the text does not follow the grammar.
std::optional<float> parse_size_text(std::string_view text);

}  // namespace skyloom
