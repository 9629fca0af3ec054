#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace channels::detail {

/// The waiters that a change under a channel's mutex has woken, called when
/// this goes: declared before the lock, it runs them after the lock is
/// released, so a waiter may touch the channel again at once.
class Wakeups {
  public:
    using Wake = std::move_only_function<void()>;

    Wakeups() = default;
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;
    ~Wakeups() {
        for (Wake& wake : wakes_) {
            wake();
        }
    }

    void add(Wake wake) { wakes_.push_back(std::move(wake)); }

  private:
    std::vector<Wake> wakes_;
};

}  // namespace channels::detail
