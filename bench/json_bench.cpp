// Encode and decode of the records that cross the command line and the local
// socket. nlohmann-json's DOM parse followed by extraction into the same
// records is the yardstick: decode/<doc> should stay at least twice as fast
// as nlohmann/<doc>.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "common_skf/cli_args.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/rendering_window.hpp"

namespace {

using common_skf::CliArgs;
using common_skf::Fps;
using common_skf::RenderingWindow;
using common_skf::Resolution;

// The last digit of `id` sets the name, position and primary flag: the default 65537 gives display
// 7 at x = 7 * 1920 = 13440, not primary, while an id ending in 1 is primary at x = 1920.
RenderingWindow example(std::uint32_t id = 65537) {
    return RenderingWindow{
        .id = id,
        .name = R"(\\.\DISPLAY)" + std::to_string(id % 10),
        .friendly_name = "DELL U2720Q",
        .x = static_cast<std::int32_t>(id % 10) * 1920,
        .y = 0,
        .width = 1920,
        .height = 1080,
        .rotation = 0.0F,
        .scale_factor = 1.25,
        .frequency = 59.94F,
        .is_primary = id % 10 == 1,
        .properties = {},
    };
}

// Six windows in all: ids 1 to 5 stand side by side from x = 1920 to 9600 with only id 1 primary,
// and `monitor` is id 7. `fixed_row_column` stays unset, so decoding also covers an optional
// without a value.
CliArgs five_monitors() {
    CliArgs args;
    args.monitor = example(7);
    args.ar_device = "XREAL Air";
    for (std::uint32_t i = 1; i <= 5; ++i) {
        args.initial_rendering_monitors.push_back(example(i));
    }
    args.skyloom_display_setup = "desk";
    return args;
}

template <typename E>
E enum_from(const nlohmann::json& j) {
    const auto& name = j.get_ref<const std::string&>();
    if (auto v = common_skf::variant_from_name<E>(name)) {
        return *v;
    }
    // The extractors return plain records with no room for an error, so an unknown name leaves by
    // exception, as nlohmann's own failures do.
    throw std::runtime_error("unknown variant");
}

// Each key is required: at() throws on a missing one, so a key the encoder stops writing ends the
// run instead of leaving a default in the record.
RenderingWindow window_from(const nlohmann::json& j) {
    RenderingWindow w;
    w.id = j.at("id").get<std::uint32_t>();
    w.name = j.at("name").get<std::string>();
    w.friendly_name = j.at("friendly_name").get<std::string>();
    w.x = j.at("x").get<std::int32_t>();
    w.y = j.at("y").get<std::int32_t>();
    w.width = j.at("width").get<std::uint32_t>();
    w.height = j.at("height").get<std::uint32_t>();
    w.rotation = j.at("rotation").get<float>();
    w.scale_factor = j.at("scale_factor").get<double>();
    w.frequency = j.at("frequency").get<float>();
    w.is_primary = j.at("is_primary").get<bool>();
    const auto& p = j.at("properties");
    w.properties.enabled = p.at("enabled").get<bool>();
    w.properties.capture_resolution = enum_from<Resolution>(p.at("capture_resolution"));
    w.properties.capture_fps = enum_from<Fps>(p.at("capture_fps"));
    return w;
}

CliArgs cli_args_from(const nlohmann::json& j) {
    CliArgs args;
    // A missing key and an explicit null both leave the optional empty, here and for the other
    // optionals below.
    if (auto it = j.find("monitor"); it != j.end() && !it->is_null()) {
        args.monitor = window_from(*it);
    }
    if (auto it = j.find("ar_device"); it != j.end() && !it->is_null()) {
        args.ar_device = it->get<std::string>();
    }
    if (auto it = j.find("fixed_row_column"); it != j.end() && !it->is_null()) {
        args.fixed_row_column = it->get<std::pair<std::int32_t, std::int32_t>>();
    }
    for (const auto& m : j.at("initial_rendering_monitors")) {
        args.initial_rendering_monitors.push_back(window_from(m));
    }
    if (auto it = j.find("skyloom_display_setup"); it != j.end() && !it->is_null()) {
        args.skyloom_display_setup = it->get<std::string>();
    }
    return args;
}

template <typename T>
void encode(benchmark::State& state, const T& value) {
    // Sums the JSON produced, so the reported rate is in bytes of text, not of the record in
    // memory.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = common_skf::to_json(value);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

template <typename T>
void decode(benchmark::State& state, const T& value) {
    // Encoded once before the loop, so only decoding is timed.
    const std::string text = common_skf::to_json(value);
    for (auto _ : state) {
        auto r = common_skf::from_json<T>(text);
        // The comparison is inside the timed loop, and nlohmann_decode does the same, so both
        // sides carry its cost. `!r` is tested first because a failed result has no value to
        // compare.
        if (!r || !(*r == value)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Parses the same text as decode, since both encode `value` with to_json. `extract` returns a bare
// record, so a failure shows as an exception or a mismatch.
template <typename T, typename Extract>
void nlohmann_decode(benchmark::State& state, const T& value, Extract extract) {
    const std::string text = common_skf::to_json(value);
    for (auto _ : state) {
        auto r = extract(nlohmann::json::parse(text));
        if (!(r == value)) {
            state.SkipWithError("nlohmann decode differs");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(encode, rendering_window, example());
BENCHMARK_CAPTURE(decode, rendering_window, example());
BENCHMARK_CAPTURE(nlohmann_decode, rendering_window, example(), window_from)
    ->Name("nlohmann/rendering_window");
BENCHMARK_CAPTURE(encode, cli_args_5, five_monitors());
BENCHMARK_CAPTURE(decode, cli_args_5, five_monitors());
BENCHMARK_CAPTURE(nlohmann_decode, cli_args_5, five_monitors(), cli_args_from)
    ->Name("nlohmann/cli_args_5");

BENCHMARK_MAIN();
