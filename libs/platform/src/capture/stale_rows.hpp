#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/row_set.hpp"

namespace platform {

/// What each buffer of a pool lacks of the current picture, so that a read
/// into a buffer writes every row that changed since that buffer was last
/// written and each buffer handed out is a whole current picture, though
/// reads take only rows. A new pool lacks everything.
class StaleRows {
  public:
    StaleRows(std::size_t buffers, std::uint32_t height);

    /// These rows changed on the display: every buffer lacks them now.
    void changed(const RowSet& rows);
    /// These rows changed, and `fresh` already holds them.
    void changed_except(const RowSet& rows, std::size_t fresh);
    /// The rows to write into the buffer, which from then on lacks nothing.
    RowSet take(std::size_t buffer);

  private:
    std::vector<RowSet> stale_;
};

}  // namespace platform
