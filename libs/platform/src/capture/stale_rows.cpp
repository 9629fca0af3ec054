/*
 * Keeps, for each buffer of a pool, the pixels it still lacks: changes add to these sets, and
 * taking a buffer's set leaves it an empty one.
 */
#include "capture/stale_rows.hpp"

#include <cassert>
#include <utility>

namespace platform {

StaleRows::StaleRows(std::size_t buffers, std::uint32_t width, std::uint32_t height) {
    ChangedPixels whole;
    whole.add(FrameArea{0, 0, width, height});
    stale_.assign(buffers, whole);
}

void StaleRows::changed(const ChangedPixels& pixels) {
    for (ChangedPixels& stale : stale_) {
        stale.add(pixels);
    }
}

void StaleRows::changed_except(const ChangedPixels& pixels, std::size_t fresh) {
    for (std::size_t i = 0; i < stale_.size(); ++i) {
        if (i != fresh) {
            stale_[i].add(pixels);
        }
    }
}

void StaleRows::take(std::size_t buffer, ChangedPixels& into) {
    assert(buffer < stale_.size() && "a buffer of the pool");
    // The slot now holds whatever the caller passed in, so it is cleared next; otherwise those old
    // pixels would count as stale.
    std::swap(into, stale_[buffer]);
    stale_[buffer].clear();
}

}  // namespace platform
