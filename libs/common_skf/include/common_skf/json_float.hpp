#pragma once

#include <string>

namespace common_skf {

/// The float form shared by JSON and debug texts: the shortest digits that read
/// back to the same value, positional up to 13 significant places for f32 and
/// 16 for f64, else the exponent form (1e20, 1.5e-7); always with a point or
/// an exponent (60.0, -0.0). Non-finite values give "NaN", "inf" or "-inf";
/// the JSON writer writes null for them instead.
std::string float_text(float value);
std::string float_text(double value);

/// A number printed on its own: the shortest digits that read back to the
/// same value, never an exponent and no forced fraction (6, -0, 1000, 6.1,
/// 0.0000001). Non-finite values give "NaN", "inf" or "-inf".
std::string float_display(float value);
std::string float_display(double value);

}  // namespace common_skf
