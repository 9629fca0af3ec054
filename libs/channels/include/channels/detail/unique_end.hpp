#pragma once

#include <memory>
#include <utility>

namespace channels::detail {

/// One end of a channel that exists once: holds the shared state and calls
/// `Leave` on it when this end goes (destroyed, assigned over, or `leave`).
/// Move-only.
template <typename State, void (State::*Leave)()>
class UniqueEnd {
  public:
    explicit UniqueEnd(std::shared_ptr<State> state) : state_(std::move(state)) {}
    UniqueEnd(UniqueEnd&&) noexcept = default;
    UniqueEnd& operator=(UniqueEnd&& other) noexcept {
        if (this != &other) {
            leave();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~UniqueEnd() { leave(); }

    void leave() {
        if (state_) {
            ((*state_).*Leave)();
            state_.reset();
        }
    }

    [[nodiscard]] State* operator->() const { return state_.get(); }
    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace channels::detail
