// The bare GL anchor in a process of its own, so that a benchmark whose
// engine holds GLFW and a window can run it between its own rounds:
//
//   bare_gl_anchor X Y WIDTH HEIGHT HALF_WIDTH HALF_HEIGHT SPACING FRAMES
//
// (the quads in normalised device coordinates, as bare_gl_frames.hpp says)
// prints "<wall ms> <cpu ms> <X server ms> <rewrite ms> <uploads> <draws>": a
// frame's mean wall time, process CPU, the X server's CPU and the part of
// the process's that rewrote the sources, and the uploads and draws a frame.
#include <cstdio>
#include <cstdlib>

#include "bare_gl_frames.hpp"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: bare_gl_anchor X Y WIDTH HEIGHT HALF_WIDTH HALF_HEIGHT "
                             "SPACING FRAMES\n");
        return 2;
    }
    const auto number = [&](int i) { return std::atoi(argv[i]); };
    const auto fraction = [&](int i) { return std::strtof(argv[i], nullptr); };
    const bench::BareQuads quads{fraction(5), fraction(6), fraction(7)};
    const auto cost =
        bench::measure_bare_gl_frames(number(1), number(2), number(3), number(4), quads, number(8));
    if (!cost) {
        std::fprintf(stderr, "bare_gl_anchor: no window, OpenGL 3.3 context or X server clock "
                             "(SKF_XVFB_PID)\n");
        return 1;
    }
    std::printf("%.4f %.4f %.4f %.4f %.4f %.4f\n", cost->wall_ms, cost->cpu_ms, cost->server_ms,
                cost->rewrite_ms, cost->uploads, cost->draws);
    return 0;
}
