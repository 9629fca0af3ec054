#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "paint_stamp.hpp"

// What a capture's delivered frames showed: each frame's stamp decoded, the
// distinct paint numbers counted, and those between the lowest and the
// highest seen that never were counted as lost. One thread notes; any thread
// reads the counts, which only grow but for a late paint's, so a measured
// time's figures are the differences of two reads.

namespace bench {

struct Pictures {
    std::uint64_t frames = 0;      ///< frames delivered and decoded
    std::uint64_t distinct = 0;    ///< paint numbers seen for the first time
    std::uint64_t lost = 0;        ///< paint numbers passed over, never seen
    std::uint64_t unreadable = 0;  ///< frames with no whole paint of the painter

    /// What came between `earlier` and these counts.
    Pictures since(const Pictures& earlier) const {
        const auto less = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
        return {less(frames, earlier.frames), less(distinct, earlier.distinct),
                less(lost, earlier.lost), less(unreadable, earlier.unreadable)};
    }
};

class PictureTally {
  public:
    /// Counts the paints of the painter whose numbers start at `first`.
    explicit PictureTally(std::uint32_t first) : first_(first) {}

    /// A frame's stamp, none when it had no whole one.
    void note(std::optional<std::uint32_t> stamp) {
        frames_.fetch_add(1, std::memory_order_relaxed);
        // The painter's paints, from 0 on; another painter's are none.
        const std::uint32_t code =
            stamp ? (*stamp + PaintStamp::kCodes - first_) % PaintStamp::kCodes : kNone;
        if (code >= PaintStamp::kCodesEach) {
            unreadable_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (seen_[code]) {
            return;
        }
        seen_[code] = true;
        lowest_ = std::min(lowest_.value_or(code), code);
        highest_ = std::max(highest_.value_or(code), code);
        const std::uint64_t distinct = distinct_.load(std::memory_order_relaxed) + 1;
        distinct_.store(distinct, std::memory_order_relaxed);
        lost_.store(*highest_ - *lowest_ + 1 - distinct, std::memory_order_relaxed);
    }

    Pictures counts() const {
        return {frames_.load(std::memory_order_relaxed), distinct_.load(std::memory_order_relaxed),
                lost_.load(std::memory_order_relaxed), unreadable_.load(std::memory_order_relaxed)};
    }

  private:
    static constexpr std::uint32_t kNone = PaintStamp::kCodes;

    std::uint32_t first_;
    std::vector<bool> seen_ = std::vector<bool>(PaintStamp::kCodesEach);
    std::optional<std::uint32_t> lowest_;
    std::optional<std::uint32_t> highest_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> distinct_{0};
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> unreadable_{0};
};

}  // namespace bench
