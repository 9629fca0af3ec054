// A 512 KiB State reply from the virtual display driver through the frame
// splitter and the frame reader, fed in 4096-byte reads (as the pipe client
// reads) and given whole. pieces/4096 should stay within 1.5x of whole: the
// splitter scans each byte once and moves only the unterminated rest.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common_skf/json_codec.hpp"
#include "driver_ipc/frame_reader.hpp"
#include "driver_ipc/frame_splitter.hpp"
#include "driver_ipc/monitor.hpp"
#include "driver_ipc/pipe_protocol.hpp"

namespace {

using namespace driver_ipc;

// Builds one large State reply and times two ways of taking it in. The reply is made on first use
// and then shared, so neither timing includes building it. Both benchmarks use a new splitter for
// each iteration: one feeds it slices and asks for a frame after each slice, the other appends the
// whole text and takes one frame. The frame is then decoded by the same reader, so the difference
// between the results lies in the splitting.
std::string state_reply_of_size(std::size_t bytes) {
    std::vector<Monitor> monitors;
    std::string text;
    for (std::uint32_t id = 2; text.size() < bytes; ++id) {
        // The list grows across rounds and the text is rewritten from all of it, so the size is
        // only looked at every 256 ids: the first text holds ids 2 to 256, which is 255 monitors.
        monitors.push_back({id,
                            "Virtual " + std::to_string(id),
                            true,
                            {{1920, 1080, {60, 120}}, {2560, 1440, {60}}}});
        if (id % 256 == 0) {
            common_skf::JsonWriter writer;
            common_skf::write_variant(writer, "State", monitors);
            text = writer.take();
        }
    }
    return text + kMessageTerminator;
}

const std::string& reply() {
    static const std::string text = state_reply_of_size(std::size_t{512} << 10);
    return text;
}

void read_in_pieces(benchmark::State& state) {
    const std::string& bytes = reply();
    const auto piece = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        FrameSplitter splitter;
        std::size_t monitors = 0;
        // Needs a piece above zero, or the offset would stand still. The last slice may be
        // shorter, since substr stops at the end of the text.
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            splitter.append(std::string_view(bytes).substr(at, piece));
            while (auto frame = splitter.next()) {
                auto command = read_frame(std::get<std::string_view>(*frame));
                monitors += std::get<reply_command::State>(std::get<ReplyCommand>(*command))
                                .monitors.size();
            }
        }
        benchmark::DoNotOptimize(monitors);
    }
    // The byte count includes the terminator.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void read_whole(benchmark::State& state) {
    const std::string& bytes = reply();
    for (auto _ : state) {
        FrameSplitter splitter;
        splitter.append(bytes);
        auto frame = splitter.next();
        auto command = read_frame(std::get<std::string_view>(*frame));
        benchmark::DoNotOptimize(command);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(read_in_pieces)->Name("pieces")->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_whole)->Name("whole")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
