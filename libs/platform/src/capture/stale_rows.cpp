#include "capture/stale_rows.hpp"

#include <cassert>
#include <utility>

namespace platform {

StaleRows::StaleRows(std::size_t buffers, std::uint32_t height)
    : stale_(buffers, RowSet(FrameRows{0, height})) {}

void StaleRows::changed(const RowSet& rows) {
    for (RowSet& stale : stale_) {
        stale.add(rows);
    }
}

void StaleRows::changed_except(const RowSet& rows, std::size_t fresh) {
    for (std::size_t i = 0; i < stale_.size(); ++i) {
        if (i != fresh) {
            stale_[i].add(rows);
        }
    }
}

RowSet StaleRows::take(std::size_t buffer) {
    assert(buffer < stale_.size() && "a buffer of the pool");
    return std::exchange(stale_[buffer], RowSet{});
}

}  // namespace platform
