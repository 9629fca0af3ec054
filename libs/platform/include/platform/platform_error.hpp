#pragma once

#include <string>
#include <system_error>

namespace platform {

/// Why a platform facility could not serve a request; the text is for logs.
/// A failure the system reported keeps its code, so callers can tell the
/// kinds apart; the facility's own refusals have none.
struct PlatformError {
    std::string message;
    std::error_code code{};

    bool operator==(const PlatformError&) const = default;
};

}  // namespace platform
