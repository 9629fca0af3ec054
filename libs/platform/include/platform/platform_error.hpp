#pragma once

#include <string>

namespace platform {

/// Why a platform facility could not serve a request; the text is for logs.
struct PlatformError {
    std::string message;

    bool operator==(const PlatformError&) const = default;
};

}  // namespace platform
