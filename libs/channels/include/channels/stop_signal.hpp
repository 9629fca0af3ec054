#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "channels/detail/stop_state.hpp"
#include "channels/detail/unique_end.hpp"
#include "channels/fwd.hpp"

namespace channels {

class StopReceiver;

/// The end that orders a stop. Dropping it orders the stop as well, so a
/// loop whose owner is gone always ends. Thread-safe.
class StopSender {
  public:
    /// Wakes every waiter; later waits return at once.
    void stop() { end_->stop(); }

  private:
    friend std::pair<StopSender, StopReceiver> stop_signal();

    explicit StopSender(std::shared_ptr<detail::StopState> state) : end_(std::move(state)) {}

    detail::UniqueEnd<detail::StopState, &detail::StopState::stop> end_;
};

/// The end that waits for the stop. Copies wait on the same signal, and any
/// number of threads may wait on one receiver at once. Thread-safe.
class StopReceiver {
  public:
    [[nodiscard]] bool stopped() const { return state_->stopped(); }
    void wait() const { state_->wait(); }
    /// True when the stop came within `timeout`.
    [[nodiscard]] bool wait_for(std::chrono::steady_clock::duration timeout) const {
        return state_->wait_for(timeout);
    }

  private:
    friend struct detail::AsyncAccess;
    friend std::pair<StopSender, StopReceiver> stop_signal();

    explicit StopReceiver(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}

    std::shared_ptr<const detail::StopState> state_;
};

/// A new signal, not yet stopped.
[[nodiscard]] inline std::pair<StopSender, StopReceiver> stop_signal() {
    auto state = std::make_shared<detail::StopState>();
    return {StopSender(state), StopReceiver(std::move(state))};
}

}  // namespace channels
