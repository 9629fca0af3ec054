#pragma once

#include <cstdint>

// Counts the texture uploads and the indexed draws a renderer makes in this
// process, by putting a counting call in front of libepoxy's entry points,
// which every caller of epoxy's GL goes through (the engine's renderer too).

namespace bench {

struct GlCallCounts {
    std::uint64_t uploads = 0;  ///< glTexImage2D and glTexSubImage2D calls
    std::uint64_t draws = 0;    ///< glDrawElements calls
};

/// From here on, the calls are counted; once is enough, with the renderer's
/// GL context current.
void count_gl_calls();

/// The calls counted so far.
GlCallCounts gl_call_counts();

}  // namespace bench
