#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "api/runtime/dart_c_object.hpp"

namespace luskoxr_native {

/// Stores the function every reply and stream item is posted through; null
/// removes it. Installed once by the host before the first call; read on
/// every post from any thread.
void install_post_function(PostFunction post) noexcept;

/// Posts one message as a byte list, once, without retry. Fails with
/// "port 7001 refused the message" or "no post function is installed"; the
/// message is then lost, and the caller decides whether to log it.
[[nodiscard]] tl::expected<void, std::string> post_to_port(std::int64_t port,
                                                           std::span<const std::uint8_t> message);

}  // namespace luskoxr_native
