#pragma once

#include <string>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// A program to start with administrator rights, named as the user interface
/// names it.
struct ElevatedLaunch {
    std::string file;
    /// The arguments as one command-line text, quoted by the Windows rules
    /// for the arguments after the program name; empty for none.
    std::string parameters;
    /// The program's working folder; empty keeps the caller's.
    std::string directory;

    bool operator==(const ElevatedLaunch&) const = default;
};

/// Starts programs with administrator rights. Thread-safe.
class ElevatedLauncher {
  public:
    virtual ~ElevatedLauncher() = default;

    /// Returns once the program has been handed to the system's elevation
    /// step, without waiting for the user's consent or for the program. An
    /// error when it could not be started at all; a text holding a NUL is
    /// refused before anything starts.
    [[nodiscard]] virtual tl::expected<void, PlatformError> launch(
        const ElevatedLaunch& request) = 0;
};

}  // namespace platform
