#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

// Figures the benchmark programs print beside their ratios.

namespace bench {

/// The load average over the last minute, or -1 where it cannot be read.
inline double load_average() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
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
