#pragma once

#include <optional>

namespace bench {

/// A frame's mean cost, and what it did.
struct FrameCost {
    double wall_ms = 0.0;
    double cpu_ms = 0.0;      ///< the process's, over all threads
    double server_ms = 0.0;   ///< the X server's
    double rewrite_ms = 0.0;  ///< of `cpu_ms`, the rewrite of the sources
    double uploads = 0.0;     ///< texture uploads a frame
    double draws = 0.0;       ///< frames drawn, over all frames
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
/// engine but its texture state (clamped to the edge, red and blue swapped
/// by the swizzle, alpha one) and its colour multiply: three textures of the
/// size, and each frame three distinct sources rewritten, uploaded whole and
/// drawn as three textured quads into a borderless window of that size at
/// (x, y), presented and finished, paced at 60 frames a second as the
/// engine's limiter paces the workspace on the fixture. The mean cost of a
/// frame over `frames` after 30 warm-up frames, with the X server's CPU
/// (SKF_XVFB_PID); nullopt when no window, context or server clock can be
/// had. It owns GLFW while it runs, so a program with windows of its own
/// runs it in a child (bare_gl_anchor).
std::optional<FrameCost> measure_bare_gl_frames(int x, int y, int width, int height,
                                                    const BareQuads& quads, int frames);

}  // namespace bench
