#pragma once

#include <cstdint>
#include <utility>

namespace luskoxr_native {

/// A run of failures of one per-sample operation, so that a lasting failure
/// is logged once, at its start, and once more when it ends, instead of at
/// the glasses' rate.
class FailureRun {
  public:
    /// Counts a failure; true for the first of a run (the one to log).
    [[nodiscard]] bool fail() { return failures_++ == 0; }
    /// Ends the run; the failures it held (0 when there was none).
    [[nodiscard]] std::uint64_t succeed() { return std::exchange(failures_, 0); }

  private:
    std::uint64_t failures_ = 0;
};

}  // namespace luskoxr_native
