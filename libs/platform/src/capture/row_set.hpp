#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/captured_frame.hpp"

namespace platform {

/// A set of a picture's rows as runs, kept in order, apart and never empty
/// (touching runs join).
class RowSet {
  public:
    RowSet() = default;
    explicit RowSet(FrameRows rows) { add(rows); }

    void add(FrameRows rows);
    void add(const RowSet& other);
    void clear() { runs_.clear(); }
    bool empty() const { return runs_.empty(); }
    std::span<const FrameRows> runs() const { return runs_; }
    /// The first to the last row; nullopt when empty.
    std::optional<FrameRows> bounds() const;
    bool intersects(FrameRows rows) const;

    /// The runs as at most `most` bands, for one read each, in `into`
    /// (whose room is kept from call to call): runs fewer than `close` rows
    /// apart are joined (one request costs more than a few rows), then the
    /// two nearest until `most` are left.
    void bands(std::size_t most, std::uint32_t close, std::vector<FrameRows>& into) const;

    bool operator==(const RowSet&) const = default;

  private:
    std::vector<FrameRows> runs_;
};

/// Halves the tallest of `bands` while it has more than `most_rows` rows and
/// there are fewer than `most` bands, keeping them in order.
void split_tall_bands(std::vector<FrameRows>& bands, std::uint32_t most_rows, std::size_t most);

}  // namespace platform
