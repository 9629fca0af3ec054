#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/platform_error.hpp"

namespace platform {

/// Reads the desktop's clipboard as another program owns it. A read waits
/// for the owner's answer, so it takes a bound: an owner that is stopped or
/// hung must not stall the caller. Used on one thread only.
class ClipboardReader {
  public:
    virtual ~ClipboardReader() = default;

    /// The clipboard's text as the owner hands it over (UTF-8 by its word;
    /// the bytes are not checked); none when nobody owns the clipboard or
    /// the owner has no text. Fails when the owner's answer is not complete
    /// within `timeout`, when the text is longer than `max_bytes`, or when
    /// the link to the desktop is lost.
    [[nodiscard]] virtual tl::expected<std::optional<std::string>, PlatformError> read_text(
        std::chrono::milliseconds timeout, std::size_t max_bytes) = 0;
};

}  // namespace platform
