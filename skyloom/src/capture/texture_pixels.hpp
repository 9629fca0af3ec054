#pragma once

#include <optional>

#include "platform/captured_frame.hpp"

namespace skyloom {

/// A captured frame in the screen texture's blue, green, red, alpha byte
/// order. Blue-green-red frames with a fourth byte pass through untouched
/// (the texture samples alpha as 1, so the unused byte never shows); red-
/// blue swapped frames and three-byte frames are converted into a new
/// buffer, whole pixels only, with alpha 255 where there was none. Kinds the
/// texture cannot show give nullopt.
bool shows_in_texture(platform::PixelKind kind);

std::optional<platform::CapturedFrame> to_texture_pixels(platform::CapturedFrame frame);

}  // namespace skyloom
