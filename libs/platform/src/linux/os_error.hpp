#pragma once

#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform::linux_os {

/// The text of an errno value.
inline std::string os_error_text(int code) {
    return std::error_code(code, std::system_category()).message();
}

inline tl::unexpected<PlatformError> failure(std::string message) {
    return tl::make_unexpected(PlatformError{std::move(message)});
}

/// A failure the system reported as errno `code`; the text is its own.
inline tl::unexpected<PlatformError> os_failure(int code) {
    return tl::make_unexpected(
        PlatformError{os_error_text(code), std::error_code(code, std::system_category())});
}

}  // namespace platform::linux_os
