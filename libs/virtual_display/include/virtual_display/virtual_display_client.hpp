#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "channels/channel.hpp"
#include "channels/reply.hpp"
#include "virtual_display/virtual_display_command.hpp"
#include "virtual_display/virtual_display_request.hpp"

namespace virtual_display {

/// The sending end of the worker's commands; one per process, shared by every
/// VirtualDisplay object. Each request sends one command, waiting while the
/// channel is full, and awaits its reply, all without holding a thread.
/// When no reply can come (the worker is gone, or it dropped the command) a
/// request gives its empty value: no id, false, an empty list, completion.
class VirtualDisplayClient {
  public:
    /// How many commands wait for the worker before senders wait too.
    static constexpr std::size_t kCommandCapacity = 100;

    explicit VirtualDisplayClient(channels::Sender<VirtualDisplayCommand> commands)
        : commands_(std::move(commands)) {}

    asio::awaitable<std::optional<std::uint32_t>> add_virtual_display(
        VirtualDisplayRequest request);
    asio::awaitable<bool> check_driver_installed();
    asio::awaitable<std::vector<std::uint32_t>> get_virtual_display_ids();
    asio::awaitable<void> remove_all_virtual_displays();
    asio::awaitable<void> remove_virtual_display(std::uint32_t id);

  private:
    // Sends `command` and waits for what arrives on `answer`.
    template <typename T>
    asio::awaitable<std::optional<T>> ask(VirtualDisplayCommand command,
                                          channels::ReplyReceiver<T> answer);

    channels::Sender<VirtualDisplayCommand> commands_;
};

}  // namespace virtual_display
