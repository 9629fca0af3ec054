#pragma once

#include <chrono>
#include <thread>

namespace test_support {

/// Takes steps (frames of an app, say) a few milliseconds apart until the
/// condition holds; false when it still did not after the wait.
template <typename Step, typename Condition>
bool step_until(Step step, Condition condition,
                std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace test_support
