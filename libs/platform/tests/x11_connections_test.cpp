// Runs against the X display of tools/xvfb-monitors. The race it guards
// against shows only in the ThreadSanitizer tree, which runs it too.
#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/x11/monitor_enumeration.hpp"
#include "test_support/scoped_env_var.hpp"

namespace platform {
namespace {

// Without XAUTHORITY, xcb_connect has libXau build the authority file's name
// from HOME in one static buffer, so connections made on several threads
// at once write it together unless they are made one at a time.
TEST(X11Connections, ThreadsOpenTheirConnectionsTogetherWithoutXauthority) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "needs an X display: run under tools/xvfb-monitors";
    ASSERT_NE(std::getenv("HOME"), nullptr) << "libXau takes the file's name from HOME";
    const test_support::ScopedEnvVar no_authority("XAUTHORITY", std::nullopt);

    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&start, &failure = failures[static_cast<std::size_t>(i)]] {
            start.arrive_and_wait();
            auto opened = x11::open_monitor_enumeration();
            if (!opened) {
                failure = opened.error().message;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(failures, std::vector<std::string>(kThreads));
}

}  // namespace
}  // namespace platform
