#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "channels/channel.hpp"

// Waiting on the first of two receivers, on the calling thread. One waiter
// is registered in both channels and withdrawn from the one that did not
// wake it; there is no time-out and no polling.

namespace channels {
namespace detail {

struct SelectAccess {
    template <typename T>
    static ChannelState<T>& state(Receiver<T>& receiver) {
        return *receiver.end_.operator->();
    }
};

/// Woken by whichever channel gets ready first. Shared with the wakes, which
/// may still be running when the select has returned.
class SelectWaiter {
  public:
    void fire() {
        {
            const std::lock_guard lock(mutex_);
            fired_ = true;
        }
        ready_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return fired_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool fired_ = false;
};

/// The receiver's item or its end, or nothing when it is empty but open.
template <std::size_t I, typename Result, typename T>
std::optional<Result> try_one(Receiver<T>& receiver) {
    auto item = receiver.try_recv();
    if (item) {
        return Result(std::in_place_index<I>, std::move(*item));
    }
    if (item.error() == TryRecvError::Disconnected) {
        return Result(std::in_place_index<I>, tl::make_unexpected(RecvError::Disconnected));
    }
    return std::nullopt;
}

}  // namespace detail

/// What a select took: from the first receiver (index 0) or the second
/// (index 1), an item or the report that its channel is empty and nothing
/// more can arrive.
template <typename A, typename B>
using Selected = std::variant<tl::expected<A, RecvError>, tl::expected<B, RecvError>>;

/// Waits until either receiver has an item or can get none any more, and
/// takes from it. The order in which the two are looked at is drawn from
/// `random` before every look, so neither has priority when both are
/// ready. Items sent before the last sender went are taken before the
/// channel counts as ended. Both receivers must outlive the call.
template <typename A, typename B, std::uniform_random_bit_generator Random>
[[nodiscard]] Selected<A, B> select(Receiver<A>& a, Receiver<B>& b, Random& random) {
    using Result = Selected<A, B>;
    auto& state_a = detail::SelectAccess::state(a);
    auto& state_b = detail::SelectAccess::state(b);
    while (true) {
        const bool a_first = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        auto taken = a_first ? detail::try_one<0, Result>(a) : detail::try_one<1, Result>(b);
        if (!taken) {
            taken = a_first ? detail::try_one<1, Result>(b) : detail::try_one<0, Result>(a);
        }
        if (taken) {
            return std::move(*taken);
        }
        auto waiter = std::make_shared<detail::SelectWaiter>();
        const auto in_a = state_a.when_ready([waiter] { waiter->fire(); });
        const auto in_b = state_b.when_ready([waiter] { waiter->fire(); });
        waiter->wait();
        state_a.withdraw(in_a);
        state_b.withdraw(in_b);
    }
}

}  // namespace channels
