#pragma once

// Implements: the CLIPBOARD selection converted to UTF8_STRING on a
// connection of its own, into a property of an unmapped window of its own,
// with long texts taken through INCR. Answers of earlier reads that gave up
// are told apart by their server timestamp and dropped.

#include <memory>

#include <tl/expected.hpp>

#include "platform/clipboard_reader.hpp"

namespace platform::x11 {

/// Over a connection of its own to $DISPLAY, closed when the object goes;
/// an error without an X server.
[[nodiscard]] tl::expected<std::unique_ptr<ClipboardReader>, PlatformError> open_clipboard_reader();

}  // namespace platform::x11
