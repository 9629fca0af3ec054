#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/row_set.hpp"
#include "platform/captured_frame.hpp"

namespace platform {

/// Changed pixels: their rows, and the rectangle around them, whose columns
/// are all that a read of those rows needs.
struct ChangedPixels {
    RowSet rows;
    FrameArea area;

    void add(FrameArea more) {
        rows.add({more.y, more.empty() ? 0 : more.height});
        area = area.joined(more);
    }
    void add(const ChangedPixels& more) {
        rows.add(more.rows);
        area = area.joined(more.area);
    }
    bool empty() const { return rows.empty(); }
    void clear() {
        rows.clear();
        area = {};
    }
};

/// What each buffer of a pool lacks of the current picture, so that a read
/// into a buffer writes every pixel that changed since that buffer was last
/// written and each buffer handed out is a whole current picture, though
/// reads take only rows, and of those only the changed columns. A new pool
/// lacks everything.
class StaleRows {
  public:
    StaleRows(std::size_t buffers, std::uint32_t width, std::uint32_t height);

    /// These pixels changed on the display: every buffer lacks them now.
    void changed(const ChangedPixels& pixels);
    /// These pixels changed, and `fresh` already holds them.
    void changed_except(const ChangedPixels& pixels, std::size_t fresh);
    /// The pixels to write into the buffer, in `into`, whose room the
    /// buffer keeps for what it lacks from then on: nothing yet.
    void take(std::size_t buffer, ChangedPixels& into);

  private:
    std::vector<ChangedPixels> stale_;
};

}  // namespace platform
