/*
 * Passes each item to several receivers through one shared queue, in which each receiver keeps its
 * own cursor. Items are numbered in sending order: held keeps at most the newest capacity of them,
 * and first is the number of the oldest one held. A send wakes the waiting receivers, and a
 * receiver that fell behind first learns how many items it lost.
 */
#include "driver_ipc/message_broadcast.hpp"

namespace driver_ipc {

std::pair<MessageBroadcast::Sender, MessageBroadcast::Receiver> MessageBroadcast::create(
    std::size_t capacity) {
    auto state = std::make_shared<State>();
    state->capacity = capacity;
    Receiver receiver(state, 0);
    return {Sender(std::move(state)), std::move(receiver)};
}

MessageBroadcast::Sender::~Sender() {
    if (state_) {
        state_->sender_gone = true;
        state_->changed.notify_all();
    }
}

bool MessageBroadcast::Sender::send(BroadcastItem item) {
    if (state_->receivers == 0) {
        return false;
    }
    state_->held.push_back(std::move(item));
    if (state_->held.size() > state_->capacity) {
        state_->held.pop_front();
        ++state_->first;
    }
    state_->changed.notify_all();
    return true;
}

MessageBroadcast::Receiver::Receiver(std::shared_ptr<State> state, std::uint64_t cursor)
    : state_(std::move(state)), cursor_(cursor) {
    ++state_->receivers;
}

MessageBroadcast::Receiver::~Receiver() {
    if (state_) {
        --state_->receivers;
    }
}

std::optional<Reception> MessageBroadcast::Receiver::try_receive() {
    State& s = *state_;
    if (cursor_ < s.first) {
        // With a cursor of 2 and first at 5, items 2 to 4 are gone: 3 are reported lost and
        // reading resumes at 5.
        const std::uint64_t lost = s.first - cursor_;
        cursor_ = s.first;
        return ItemsLost{lost};
    }
    if (cursor_ < s.first + s.held.size()) {
        return s.held[static_cast<std::size_t>(cursor_++ - s.first)];
    }
    // Tested last, so that items still held are delivered before the close.
    if (s.sender_gone) {
        return BroadcastClosed{};
    }
    return std::nullopt;
}

asio::awaitable<std::optional<Reception>> MessageBroadcast::Receiver::receive_until(
    AsyncSignal::Clock::time_point deadline) {
    while (true) {
        if (auto reception = try_receive()) {
            co_return reception;
        }
        if (!co_await state_->changed.wait_until(deadline)) {
            co_return std::nullopt;
        }
    }
}

MessageBroadcast::Receiver MessageBroadcast::Receiver::subscribe() const {
    // Starts past the newest item, so only later sends are seen.
    return Receiver(state_, state_->first + state_->held.size());
}

}  // namespace driver_ipc
