// The synchronous entry with function 49 against the JSON reader it wraps,
// in one binary. The entry adds the text's decoding from the argument
// buffer, the record's encoding into the reply and the reply's allocation;
// the goal is at most 1.3 times the bare reader.

#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "api/entries/native_entries.hpp"
#include "common_skf/rendering_window.hpp"
#include "golden_monitor.hpp"

namespace {

constexpr std::int32_t kDecodeFromJson = 49;

// The argument buffer as the user interface fills it: the text's length,
// then its bytes.
std::string argument_of(std::string_view json) {
    std::string arguments(4, '\0');
    const auto length = static_cast<std::int32_t>(json.size());
    std::memcpy(arguments.data(), &length, 4);
    arguments.append(json);
    return arguments;
}

void BM_DecodeFromJsonDirect(benchmark::State& state) {
    const std::string json(luskoxr_native::test_support::kExampleWindowJson);
    for (auto _ : state) {
        auto window = common_skf::rendering_window_decode_from_json(json);
        benchmark::DoNotOptimize(window);
    }
}
BENCHMARK(BM_DecodeFromJsonDirect);

void BM_DecodeFromJsonThroughTheEntry(benchmark::State& state) {
    const std::string arguments = argument_of(luskoxr_native::test_support::kExampleWindowJson);
    const auto length = static_cast<std::int32_t>(arguments.size());
    for (auto _ : state) {
        std::uint8_t* buffer = native_bytes_new(length);
        std::memcpy(buffer, arguments.data(), arguments.size());
        const NativeSyncResult reply = native_dispatch_sync(kDecodeFromJson, buffer, length, length);
        benchmark::DoNotOptimize(reply.pointer);
        native_free_sync_result(reply);
    }
}
BENCHMARK(BM_DecodeFromJsonThroughTheEntry);

}  // namespace

BENCHMARK_MAIN();
