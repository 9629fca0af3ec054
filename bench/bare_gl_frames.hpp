#pragma once

#include <optional>

namespace bench {

struct BareFrameCost {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;  ///< the process's, over all threads
};

/// Where the three quads stand, in normalised device coordinates: each
/// `half_width` by `half_height` about its centre, the centres `spacing`
/// apart on the middle row, the middle one at the window's centre.
struct BareQuads {
    float half_width = 0.3f;
    float half_height = 0.3f;
    float spacing = 0.65f;
};

/// The frame loop's anchor, a plain OpenGL 3.3 program with nothing of the
/// engine: three textures of the size, and each frame the three frames
/// uploaded whole and three textured quads drawn into a borderless window
/// of that size at (x, y), presented and finished, paced at 60 frames a
/// second as the engine's limiter paces the workspace on the fixture. The
/// mean cost of a frame over `frames` after 30 warm-up frames; nullopt when
/// no window or context can be made. It owns GLFW while it runs, so a
/// program with windows of its own runs it in a child (bare_gl_anchor).
std::optional<BareFrameCost> measure_bare_gl_frames(int x, int y, int width, int height,
                                                    const BareQuads& quads, int frames);

}  // namespace bench
