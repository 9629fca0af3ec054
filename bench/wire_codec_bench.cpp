// The exported interface's wire form on its hottest shapes: a fixed display
// setup of 16 and of 1000 monitors decoded from an argument buffer, and the
// monitor list (16 records) encoded as a reply. The same 16 records decoded
// from their compact JSON are the yardstick. Goals: per record, the decode
// of 1000 takes at most 1.25 times the decode of 16 (linear), and the wire
// decode of 16 is at least 5 times faster than the JSON decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/codec/ipc_message_codecs.hpp"
#include "api/codec/wire_codec.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/rendering_window.hpp"

namespace {

using common_skf::RenderingWindow;
using luskoxr_native::WireReader;
using luskoxr_native::WireWriter;

std::vector<RenderingWindow> monitors(std::uint32_t count) {
    std::vector<RenderingWindow> list;
    for (std::uint32_t id = 1; id <= count; ++id) {
        list.push_back(RenderingWindow{
            .id = id,
            .name = R"(\\.\DISPLAY)" + std::to_string(id),
            .friendly_name = "DELL U2720Q",
            .x = static_cast<std::int32_t>(id % 4) * 1920,
            .y = static_cast<std::int32_t>(id / 4) * 1080,
            .width = 1920,
            .height = 1080,
            .rotation = 0.0F,
            .scale_factor = 1.25,
            .frequency = 59.94F,
            .is_primary = id == 1,
            .properties = {},
        });
    }
    return list;
}

// The argument of SocketService_send_event as the user interface writes it.
std::vector<std::uint8_t> fixed_setup_argument(std::uint32_t count) {
    WireWriter writer;
    writer.write_variant_number(6);
    writer.write(std::int32_t{4});
    writer.write(std::int32_t{4});
    luskoxr_native::write_value(writer, monitors(count));
    // Without the reply kind byte the writer starts with.
    const auto written = std::move(writer).take();
    return {written.bytes().begin() + 1, written.bytes().end()};
}

void decode_fixed_setup(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const auto buffer = fixed_setup_argument(count);
    for (auto _ : state) {
        WireReader reader(buffer);
        auto message = luskoxr_native::read_value<ipc_messages::ServerMessage>(reader);
        benchmark::DoNotOptimize(message);
    }
    state.counters["per_record"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void encode_monitor_list(benchmark::State& state) {
    const auto list = monitors(16);
    for (auto _ : state) {
        WireWriter writer;
        luskoxr_native::write_value(writer, list);
        benchmark::DoNotOptimize(writer.bytes().data());
    }
    state.counters["per_record"] = benchmark::Counter(
        16, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void json_decode_monitor_list(benchmark::State& state) {
    const std::string json = common_skf::to_json(monitors(16));
    for (auto _ : state) {
        auto list = common_skf::from_json<std::vector<RenderingWindow>>(json);
        benchmark::DoNotOptimize(list);
    }
    state.counters["per_record"] = benchmark::Counter(
        16, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(decode_fixed_setup)->Name("wire_decode/fixed_setup")->Arg(16)->Arg(1000);
BENCHMARK(encode_monitor_list)->Name("wire_encode/monitor_list_16");
BENCHMARK(json_decode_monitor_list)->Name("json_decode/monitor_list_16");

BENCHMARK_MAIN();
