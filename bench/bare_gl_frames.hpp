#pragma once

#include <optional>

namespace bench {

struct BareFrameCost {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;  ///< the process's, over all threads
};

/// The frame loop's anchor, a plain OpenGL 3.3 program with nothing of the
/// engine: three textures of the size, and each frame the three frames
/// uploaded whole and three textured quads drawn into a borderless window
/// of that size at (x, y), presented and finished. The mean cost of a frame
/// over `frames` after 30 warm-up frames; nullopt when no window or context
/// can be made.
std::optional<BareFrameCost> measure_bare_gl_frames(int x, int y, int width, int height,
                                                    int frames);

}  // namespace bench
