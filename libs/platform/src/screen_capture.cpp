/*
 * Computes a frame size under an optional height cap, never enlarging.
 */
#include "platform/screen_capture.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

FrameSize capture_output_size(std::uint32_t width, std::uint32_t height,
                              std::optional<std::uint32_t> max_height) {
    if (!max_height || height <= *max_height || height == 0) {
        return {width, height};
    }
    const double scaled =
        std::round(static_cast<double>(width) * *max_height / static_cast<double>(height));
    // 2560x1440 capped at 1080 gives 1920x1080; a very narrow frame keeps one pixel of width.
    return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled)), *max_height};
}

}  // namespace platform
