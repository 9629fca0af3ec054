#pragma once

#include <stdexcept>

namespace luskoxr_native {

/// A failure that stops a call: the call ends with a failure reply carrying
/// the message, its locks and references given back.
class InternalFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace luskoxr_native
