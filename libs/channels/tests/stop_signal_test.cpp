/*
 * Checks that a stop reaches waiters on copies of a receiver and on one shared receiver, and that
 * dropping the sender has the same effect as stop(). Threads block first, the test ends the
 * signal, and a counter then shows how many came back.
 */
#include "channels/stop_signal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace channels {
namespace {

using namespace std::chrono_literals;

/// Threads waiting on copies of one receiver and, two at once, on one shared
/// copy; each counts itself once woken.
struct Waiters {
    explicit Waiters(const StopReceiver& stopped) : shared(stopped) {
        for (int i = 0; i < 3; ++i) {
            // The closure holds a copy of the receiver, so these three wait through separate
            // objects on one signal.
            threads.emplace_back([this, own = stopped] {
                own.wait();
                ++woken;
            });
        }
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([this] {
                EXPECT_TRUE(shared.wait_for(60s));
                ++woken;
            });
        }
    }
    // Has to be called before the struct goes, as destroying a std::thread that is still joinable
    // terminates the program.
    void join() {
        for (auto& thread : threads) {
            thread.join();
        }
    }

    StopReceiver shared;
    std::atomic<int> woken = 0;
    std::vector<std::thread> threads;
};

TEST(StopSignal, WakesEveryWaiterWhenOrderedOrWhenTheSenderGoes) {
    const struct Case {
        const char* what;
        void (*end)(StopSender&);
    } cases[] = {
        {"stop", [](StopSender& stop) { stop.stop(); }},
        {"sender dropped", [](StopSender& stop) { auto dropped = std::move(stop); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [stop, stopped] = stop_signal();
        Waiters waiters(stopped);
        std::this_thread::sleep_for(20ms);  // let them block; the result holds either way
        EXPECT_EQ(waiters.woken, 0);
        EXPECT_FALSE(stopped.stopped());
        c.end(stop);
        waiters.join();
        // Three waiters with their own copy and two on the shared one make five.
        EXPECT_EQ(waiters.woken, 5);
        EXPECT_TRUE(stopped.stopped());
        EXPECT_TRUE(stopped.wait_for(0ms)) << "a wait after the stop returns at once";
    }
}

TEST(StopSignal, AWaitWithATimeOutEndsWhileRunning) {
    auto [stop, stopped] = stop_signal();
    EXPECT_FALSE(stopped.wait_for(1ms));
    EXPECT_FALSE(stopped.stopped());
    stop.stop();
    // Ordering the stop a second time is allowed and leaves the signal stopped.
    stop.stop();
    EXPECT_TRUE(stopped.wait_for(1ms));
}

}  // namespace
}  // namespace channels
