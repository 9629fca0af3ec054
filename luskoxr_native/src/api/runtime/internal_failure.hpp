#pragma once

#include <stdexcept>

#include "api/runtime/backtrace.hpp"

namespace luskoxr_native {

/// A failure that stops a call: the call ends with a failure reply carrying
/// the message, its locks and references given back. While backtraces are
/// on, it keeps the stack where it was made.
class InternalFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    const Backtrace& backtrace() const noexcept { return backtrace_; }

  private:
    Backtrace backtrace_ = Backtrace::here();
};

}  // namespace luskoxr_native
