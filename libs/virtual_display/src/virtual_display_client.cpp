/*
 * Turns each call into a command for the worker and waits for its answer. A method makes a
 * one-shot reply channel, puts the sending half into the command and gives the command and the
 * receiving half to ask(). There a failed send and a missing reply both become nullopt, which the
 * method then turns into its own empty value.
 */
#include "virtual_display/virtual_display_client.hpp"

#include <utility>

#include "channels/awaitable.hpp"

namespace virtual_display {

namespace command = virtual_display_command;

// T is the type the command's reply sender carries; the two halves come from one reply_channel
// call, so they agree.
template <typename T>
asio::awaitable<std::optional<T>> VirtualDisplayClient::ask(VirtualDisplayCommand command,
                                                            channels::ReplyReceiver<T> answer) {
    // A failed send hands the command back; dropping it here drops its reply
    // sender too.
    if (auto sent = co_await channels::async_send(commands_, std::move(command)); !sent) {
        co_return std::nullopt;
    }
    // Gives no value when the reply sender was dropped unanswered, as happens when a handler
    // throws.
    auto reply = co_await channels::async_recv(answer);
    if (!reply) {
        co_return std::nullopt;
    }
    co_return std::move(*reply);
}

asio::awaitable<std::optional<std::uint32_t>> VirtualDisplayClient::add_virtual_display(
    VirtualDisplayRequest request) {
    auto [reply, answer] = channels::reply_channel<std::optional<std::uint32_t>>();
    VirtualDisplayCommand command = command::Add{std::move(request), std::move(reply)};
    auto id = co_await ask(std::move(command), std::move(answer));
    // Two layers of optional become one: the outer is empty when no reply came, the inner when the
    // worker added nothing. A caller sees none for both.
    co_return id.value_or(std::nullopt);
}

asio::awaitable<bool> VirtualDisplayClient::check_driver_installed() {
    auto [reply, answer] = channels::reply_channel<bool>();
    VirtualDisplayCommand command = command::CheckDriver{std::move(reply)};
    auto installed = co_await ask(std::move(command), std::move(answer));
    // False therefore means either no driver client or no answer.
    co_return installed.value_or(false);
}

asio::awaitable<std::vector<std::uint32_t>> VirtualDisplayClient::get_virtual_display_ids() {
    auto [reply, answer] = channels::reply_channel<std::vector<std::uint32_t>>();
    VirtualDisplayCommand command = command::ListIds{std::move(reply)};
    auto ids = co_await ask(std::move(command), std::move(answer));
    co_return std::move(ids).value_or(std::vector<std::uint32_t>{});
}

// Completion tells the caller that the wait is over, not that the driver was told.
asio::awaitable<void> VirtualDisplayClient::remove_all_virtual_displays() {
    auto [reply, answer] = channels::reply_channel<Done>();
    VirtualDisplayCommand command = command::RemoveAll{std::move(reply)};
    (void)co_await ask(std::move(command), std::move(answer));
}

asio::awaitable<void> VirtualDisplayClient::remove_virtual_display(std::uint32_t id) {
    auto [reply, answer] = channels::reply_channel<Done>();
    VirtualDisplayCommand command = command::Remove{id, std::move(reply)};
    (void)co_await ask(std::move(command), std::move(answer));
}

}  // namespace virtual_display
