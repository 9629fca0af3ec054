#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "driver_ipc/async_signal.hpp"
#include "driver_ipc/client_command.hpp"
#include "driver_ipc/pipe_errors.hpp"

namespace driver_ipc {

/// What the pipe's reader hands on: a message, or its final read failure.
using BroadcastItem = std::variant<ReplyCommand, EventCommand, SharedPipeIoError>;

/// A receiver fell behind by `count` items, which it will never see.
struct ItemsLost {
    std::uint64_t count = 0;
    bool operator==(const ItemsLost&) const = default;
};
/// The sender is gone and every item was taken.
struct BroadcastClosed {
    bool operator==(const BroadcastClosed&) const = default;
};
using Reception = std::variant<BroadcastItem, ItemsLost, BroadcastClosed>;

/// One sender, any number of receivers, each of which gets every item sent
/// after it was made. The last `capacity` items are held; the sender never
/// waits, so a receiver that nobody reads (the pipe client's own) costs
/// nothing but the oldest items. For one single-threaded io_context.
class MessageBroadcast {
    struct State;

  public:
    static constexpr std::size_t kCapacity = 10;

    class Sender {
      public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        /// Closes the broadcast.
        ~Sender();
        /// False when no receiver is left (the item is dropped).
        bool send(BroadcastItem item);

      private:
        friend class MessageBroadcast;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Receiver {
      public:
        Receiver(Receiver&& other) noexcept
            : state_(std::move(other.state_)), cursor_(other.cursor_) {}
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver();

        /// The next reception, or nullopt while nothing new was sent.
        [[nodiscard]] std::optional<Reception> try_receive();
        /// Waits for the next reception; nullopt once `deadline` passed first.
        asio::awaitable<std::optional<Reception>> receive_until(
            AsyncSignal::Clock::time_point deadline = AsyncSignal::Clock::time_point::max());
        /// A new receiver of the items sent from now on.
        [[nodiscard]] Receiver subscribe() const;

      private:
        friend class MessageBroadcast;
        Receiver(std::shared_ptr<State> state, std::uint64_t cursor);
        std::shared_ptr<State> state_;
        // The sequence number of the next item to take.
        std::uint64_t cursor_;
    };

    static std::pair<Sender, Receiver> create(std::size_t capacity = kCapacity);

  private:
    struct State {
        std::size_t capacity = kCapacity;
        std::deque<BroadcastItem> held;
        // The sequence number of held.front().
        std::uint64_t first = 0;
        std::size_t receivers = 0;
        bool sender_gone = false;
        AsyncSignal changed;
    };
};

}  // namespace driver_ipc
