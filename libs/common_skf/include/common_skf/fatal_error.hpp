#pragma once

#include <stdexcept>

namespace common_skf {

/// A failure the program cannot carry on from, such as a settings record
/// that cannot be recreated. The workspace program ends on it; the native
/// library turns it into the failure reply of the call that raised it.
class FatalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace common_skf
