/*
 * Lets four threads print 100 lines each, then expects 400 captured lines that all start as
 * written, with the one stderr line kept apart.
 */
#include "common_skf/line_printer.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_lines.hpp"

namespace common_skf {
namespace {

TEST(LinePrinter, LinesOfManyThreadsStayWholeAndStreamsStaySeparate) {
    CapturedLines lines;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                println("thread {} line {}", t, i);
            }
        });
    }
    // All threads must finish before the lines are counted, or the total could fall short.
    for (auto& thread : threads) {
        thread.join();
    }
    eprintln("to {}", "stderr");
    ASSERT_EQ(lines.out().size(), 400u);
    for (const auto& line : lines.out()) {
        EXPECT_TRUE(line.starts_with("thread ")) << line;
    }
    EXPECT_EQ(lines.err(), std::vector<std::string>{"to stderr"});
}

}  // namespace
}  // namespace common_skf
