#pragma once

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

// Figures the benchmark programs print beside their ratios: CPU clocks, the
// fixture's X server, the load, and the statistics over runs.

namespace bench {

/// A figure, or why it could not be had.
template <typename T>
using Measured = tl::expected<T, std::string>;

inline tl::unexpected<std::string> failed(std::string why) {
    return tl::make_unexpected(std::move(why));
}

/// Seconds on a CPU clock; `whose` names it in the failure.
inline Measured<double> clock_seconds(clockid_t clock, std::string_view whose) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) {
        return failed(std::string(whose) + "'s CPU clock cannot be read: " + std::strerror(errno));
    }
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// Seconds of CPU this thread has used; its clock always reads.
inline double this_thread_cpu_seconds() {
    return clock_seconds(CLOCK_THREAD_CPUTIME_ID, "this thread").value_or(0.0);
}

/// Seconds of CPU this process has used, all its threads.
inline double this_process_cpu_seconds() {
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID, "this process").value_or(0.0);
}

/// A process's CPU clock (all its threads, user and system); a failure once
/// the process is gone.
inline Measured<clockid_t> process_cpu_clock(pid_t pid, std::string_view whose) {
    clockid_t clock{};
    if (const int error = clock_getcpuclockid(pid, &clock); error != 0) {
        return failed(std::string(whose) + "'s CPU clock cannot be had: " + std::strerror(error));
    }
    return clock;
}

/// A thread's CPU clock, read from any thread of the process.
inline Measured<clockid_t> thread_cpu_clock(pthread_t thread, std::string_view whose) {
    clockid_t clock{};
    if (const int error = pthread_getcpuclockid(thread, &clock); error != 0) {
        return failed(std::string(whose) + "'s CPU clock cannot be had: " + std::strerror(error));
    }
    return clock;
}

/// Seconds of CPU a process has used, all its threads.
inline Measured<double> process_cpu_seconds(pid_t pid, std::string_view whose = "the process") {
    return process_cpu_clock(pid, whose).and_then([&](clockid_t clock) {
        return clock_seconds(clock, whose);
    });
}

/// The X server tools/xvfb-monitors started (SKF_XVFB_PID); nullopt outside it.
inline std::optional<pid_t> fixture_server() {
    const char* pid = std::getenv("SKF_XVFB_PID");
    if (pid == nullptr || std::atoi(pid) <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::atoi(pid));
}

/// Seconds of CPU the fixture's X server has used.
inline Measured<double> server_cpu_seconds(pid_t server) {
    return process_cpu_seconds(server, "the X server");
}

/// The load average over the last minute, or -1 where it cannot be read.
inline double load_average() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

/// The load averages over one, five and fifteen minutes, as text for the
/// figures' lines.
inline std::string load_text() {
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) != 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

/// The middle value (the upper one of an even count); `values` not empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The value `p` percent of the way up the sorted values, interpolated
/// linearly between neighbours (50: the median, 75: the upper quartile);
/// `values` not empty.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (rank - static_cast<double>(below)) * (values[above] - values[below]);
}

/// Microseconds per call: the median of `runs` runs of `per_run` calls.
inline double median_us(const std::function<void()>& call, int runs, int per_run) {
    std::vector<double> per_call;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < per_run; ++i) {
            call();
        }
        per_call.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            per_run);
    }
    return median(std::move(per_call));
}

}  // namespace bench
