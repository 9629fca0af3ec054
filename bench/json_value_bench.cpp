// Reading a large object into the JSON value tree (as the glasses'
// configuration documents are read). The time per key of a 50,000-key
// object should stay within 1.5x that of a 500-key one: the tree reads
// objects in linear time.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "common_skf/json_value.hpp"

namespace {

std::string object_of(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        text += fmt::format(R"("key{}":{},)", i, i);
    }
    text.back() = '}';
    return text;
}

void BM_value_tree_object(benchmark::State& state) {
    const auto keys = state.range(0);
    const auto text = object_of(keys);
    for (auto _ : state) {
        auto value = common_skf::parse_json_value(text);
        if (!value) {
            state.SkipWithError("the object does not read");
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(keys),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_value_tree_object)->Name("value_tree/object_keys")->Arg(500)->Arg(50'000);

BENCHMARK_MAIN();
