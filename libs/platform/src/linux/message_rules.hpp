#pragma once

#include <chrono>
#include <system_error>

#include <tl/expected.hpp>

#include "platform/message_socket.hpp"
#include "platform/platform_error.hpp"

// What the blocking and the awaitable forms of the message socket share
// beyond the single attempts of MessageSocket and MessageListener.

namespace platform::linux_os {

/// A write that waited kSendWait: the peer is slow, not gone.
inline tl::unexpected<PlatformError> send_timed_out() {
    return tl::make_unexpected(PlatformError{"Timed out writing a message",
                                             std::make_error_code(std::errc::timed_out)});
}

}  // namespace platform::linux_os
