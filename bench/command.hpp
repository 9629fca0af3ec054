#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/child_process.hpp"

// The programs a benchmark runs to their end: a helper that paints or
// prints a command line, a round in a process of its own.

namespace bench {

/// Runs a program to its end (at most `limit`), then prints what it
/// printed; true when it exited with code 0.
inline bool run(std::vector<std::string> argv,
                std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    auto child = test_support::ChildProcess::spawn(
        {.argv = std::move(argv), .standard_error = platform::StandardError::Inherited});
    if (!child) {
        std::fprintf(stderr, "bench: %s\n", child.error().c_str());
        return false;
    }
    const std::optional<int> code = child->wait_for_exit(limit);
    std::fputs(child->output().c_str(), stdout);
    return code == 0;
}

/// What the command prints, its last line ends left out; nullopt (said on
/// standard error) when it fails.
inline std::optional<std::string> output_of(
    std::vector<std::string> argv, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    auto out = test_support::command_output(std::move(argv), limit);
    if (!out) {
        std::fprintf(stderr, "bench: %s\n", out.error().c_str());
        return std::nullopt;
    }
    while (!out->empty() && out->back() == '\n') {
        out->pop_back();
    }
    return *out;
}

}  // namespace bench
