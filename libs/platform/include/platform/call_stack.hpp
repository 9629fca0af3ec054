#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

/// The return addresses of a thread's stack at one moment, innermost first.
/// Capturing is cheap; naming the frames is left until someone reads them.
class CallStack {
  public:
    CallStack() = default;

    /// The calling thread's stack, leaving out this function's own frame and
    /// `skip` more of its callers' (their helpers' frames).
    [[nodiscard]] static CallStack capture(std::size_t skip = 0);

    [[nodiscard]] bool empty() const noexcept { return frames_.empty(); }

    /// One line per frame as the C library names it, such as
    /// "program(function+0x1c) [0x55d0c0ffee12]".
    [[nodiscard]] std::vector<std::string> describe() const;

  private:
    std::vector<void*> frames_;
};

}  // namespace platform
