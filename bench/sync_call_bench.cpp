// The synchronous entry with function 49 against the JSON reader it wraps,
// in one binary. The entry adds the text's decoding from the argument
// buffer, the record's encoding into the reply and the reply's allocation;
// the goal is at most 1.3 times the bare reader, in time and in
// instructions.
//
// After the Google Benchmark runs it prints the ratio in time (pinned to one
// core, direct and entry calls in alternating rounds, the median ratio) and,
// where valgrind is on the PATH, the ratio in instructions: each side's loop
// of the same number of calls run under callgrind in a child process, only
// that loop counted.
//
//   build/bench/bench/sync_call_bench [--callgrind-ratio]
//
// With --callgrind-ratio only the instruction ratio is printed. Before any
// timing, one call of each side must return the example's record: an entry
// that failed fast would otherwise score well.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "api/entries/native_entries.hpp"
#include "bench_figures.hpp"
#include "command.hpp"
#include "common_skf/rendering_window.hpp"
#include "golden_monitor.hpp"


namespace sync_bench {

constexpr std::int32_t kDecodeFromJson = 49;
constexpr int kRounds = 11;
constexpr int kRunsPerRound = 5;
constexpr int kCallsPerRun = 2000;
constexpr int kCountedCalls = 10000;

// The argument buffer as the user interface fills it: the text's length,
// then its bytes.
std::string argument_of(std::string_view json) {
    std::string arguments(4, '\0');
    const auto length = static_cast<std::int32_t>(json.size());
    std::memcpy(arguments.data(), &length, 4);
    arguments.append(json);
    return arguments;
}

const std::string& example_json() {
    static const std::string json(luskoxr_native::test_support::kExampleWindowJson);
    return json;
}

const std::string& example_arguments() {
    static const std::string arguments = argument_of(example_json());
    return arguments;
}

inline void direct_call(const std::string& json) {
    auto window = common_skf::rendering_window_decode_from_json(json);
    benchmark::DoNotOptimize(window);
}

// As the user interface calls: a fresh argument buffer the entry takes
// over, the reply read and freed.
inline void entry_call(const std::string& arguments) {
    const auto length = static_cast<std::int32_t>(arguments.size());
    std::uint8_t* buffer = native_bytes_new(length);
    std::memcpy(buffer, arguments.data(), arguments.size());
    const NativeSyncResult reply = native_dispatch_sync(kDecodeFromJson, buffer, length, length);
    benchmark::DoNotOptimize(reply.pointer);
    native_free_sync_result(reply);
}

/// One call of each side returns the example's record (the entry's reply:
/// the success kind, then a present record); false with a line otherwise.
bool both_sides_decode() {
    const auto direct = common_skf::rendering_window_decode_from_json(example_json());
    if (!direct || *direct != luskoxr_native::test_support::example_window()) {
        fmt::print(stderr, "sync_call_bench: the direct call does not decode the example\n");
        return false;
    }
    const auto length = static_cast<std::int32_t>(example_arguments().size());
    std::uint8_t* buffer = native_bytes_new(length);
    std::memcpy(buffer, example_arguments().data(), example_arguments().size());
    const NativeSyncResult reply = native_dispatch_sync(kDecodeFromJson, buffer, length, length);
    const bool decoded = reply.pointer != nullptr && reply.length > 2 && reply.pointer[0] == 0 &&
                         reply.pointer[1] == 1;
    native_free_sync_result(reply);
    if (!decoded) {
        fmt::print(stderr,
                   "sync_call_bench: the sync entry does not answer the example's record\n");
    }
    return decoded;
}

// The two loops callgrind counts, by name (--toggle-collect).
[[gnu::noinline]] void direct_calls(int calls) {
    for (int i = 0; i < calls; ++i) {
        direct_call(example_json());
    }
}

[[gnu::noinline]] void entry_calls(int calls) {
    for (int i = 0; i < calls; ++i) {
        entry_call(example_arguments());
    }
}

void BM_DecodeFromJsonDirect(benchmark::State& state) {
    for (auto _ : state) {
        direct_call(example_json());
    }
}
BENCHMARK(BM_DecodeFromJsonDirect);

void BM_DecodeFromJsonThroughTheEntry(benchmark::State& state) {
    for (auto _ : state) {
        entry_call(example_arguments());
    }
}
BENCHMARK(BM_DecodeFromJsonThroughTheEntry);

/// Pins the process to the core it runs on, before any thread starts, so
/// every later thread inherits the mask.
std::optional<int> pin_to_one_core() {
    const int core = sched_getcpu();
    if (core < 0) {
        return std::nullopt;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        return std::nullopt;
    }
    return core;
}

using bench::median;

void print_time_ratio() {
    fmt::print("load average before: {:.2f}\n", bench::load_average());
    // Warm both sides up: the entry's first call makes its dispatcher.
    direct_calls(kCallsPerRun);
    entry_calls(kCallsPerRun);
    std::vector<double> direct;
    std::vector<double> entry;
    std::vector<double> ratios;
    // One timed run is one loop of kCallsPerRun calls.
    const auto per_call_us = [](void (*calls)(int)) {
        return bench::median_us([calls] { calls(kCallsPerRun); }, kRunsPerRound, 1) / kCallsPerRun;
    };
    for (int round = 0; round < kRounds; ++round) {
        direct.push_back(per_call_us(direct_calls));
        entry.push_back(per_call_us(entry_calls));
        ratios.push_back(entry.back() / direct.back());
    }
    fmt::print("direct call {:.3f} us, through the sync entry {:.3f} us ({} rounds)\n",
               median(direct), median(entry), kRounds);
    fmt::print("ratio sync entry/direct call in time: {:.2f} (goal at most 1.3)\n", median(ratios));
    fmt::print("load average after: {:.2f}\n", bench::load_average());
}

/// Where valgrind is on the PATH: the instructions callgrind counts in one
/// side's loop, run in a child process.
std::optional<double> callgrind_instructions(const char* self, std::string_view side) {
    const std::string out = fmt::format("/tmp/sync_call_bench.{}.{}.callgrind", getpid(), side);
    const std::string toggle = fmt::format("--toggle-collect=sync_bench::{}_calls*", side);
    const std::string file = "--callgrind-out-file=" + out;
    const std::string calls = std::to_string(kCountedCalls);
    const std::string side_text(side);
    if (!bench::run({"valgrind", "-q", "--tool=callgrind", "--collect-atstart=no", toggle, file,
                     self, "--calls", side_text, calls})) {
        std::remove(out.c_str());
        return std::nullopt;
    }
    std::optional<double> total;
    std::ifstream counts(out);
    for (std::string line; std::getline(counts, line);) {
        if (line.starts_with("summary: ")) {
            total = std::stod(line.substr(9));
        }
    }
    std::remove(out.c_str());
    return total;
}

/// This program's own path: valgrind must be given the file, not
/// /proc/self/exe, which it would read as its own.
std::string self_path() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

int print_instruction_ratio() {
    const std::string self = self_path();
    const auto direct = callgrind_instructions(self.c_str(), "direct");
    const auto entry = callgrind_instructions(self.c_str(), "entry");
    if (!direct || !entry || *direct <= 0) {
        fmt::print("no instruction ratio: valgrind --tool=callgrind did not run\n");
        return 1;
    }
    fmt::print(
        "instructions per call (callgrind, {} calls each): direct {:.0f}, sync entry {:.0f}\n",
        kCountedCalls, *direct / kCountedCalls, *entry / kCountedCalls);
    fmt::print(
        "ratio sync entry/direct call in instructions (callgrind): {:.2f} (goal at most 1.3)\n",
        *entry / *direct);
    return 0;
}

/// The child under callgrind: one warm-up call outside the counted loop
/// (the dispatcher, lazy symbol binding), then the loop.
int run_counted_side(std::string_view side, int calls) {
    if (!both_sides_decode()) {
        return 1;
    }
    if (side == "direct") {
        direct_call(example_json());
        direct_calls(calls);
    } else if (side == "entry") {
        entry_call(example_arguments());
        entry_calls(calls);
    } else {
        return 2;
    }
    return 0;
}

}  // namespace sync_bench

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--calls") {
        return sync_bench::run_counted_side(argv[2], std::atoi(argv[3]));
    }
    if (argc == 2 && std::string_view(argv[1]) == "--callgrind-ratio") {
        return sync_bench::print_instruction_ratio();
    }
    if (!sync_bench::both_sides_decode()) {
        return 1;
    }
    if (const auto core = sync_bench::pin_to_one_core()) {
        fmt::print("pinned to core {}\n", *core);
    } else {
        fmt::print("not pinned: {}\n", std::strerror(errno));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sync_bench::print_time_ratio();
    (void)sync_bench::print_instruction_ratio();
    return 0;
}
