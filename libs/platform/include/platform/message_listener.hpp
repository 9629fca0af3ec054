#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "platform/message_socket.hpp"
#include "platform/platform_error.hpp"

namespace platform {

/// The listening end of the local message socket. The socket file must not
/// exist (remove_socket_if_stale clears a dead one first); the listener
/// unlinks it when dropped, unless another file has replaced it since.
class MessageListener {
  public:
    [[nodiscard]] static tl::expected<MessageListener, PlatformError> listen(
        const std::string& path);

    MessageListener(MessageListener&&) noexcept;
    MessageListener& operator=(MessageListener&&) noexcept;
    ~MessageListener();

    /// Waits up to `wait` for a client (nullopt when none came). A client of
    /// another user is refused: its connection is closed and the error names it.
    [[nodiscard]] tl::expected<std::optional<MessageSocket>, PlatformError> accept(
        std::chrono::milliseconds wait);

    const std::string& path() const;

  private:
    friend class AsyncMessageListener;
    struct State;

    [[nodiscard]] int descriptor() const;

    explicit MessageListener(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace platform
