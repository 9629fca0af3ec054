// The workspace's shell link against a server of the benchmark's own on the
// real message socket. Ping to Pong: the server sends Ping and the frame loop
// runs frames back to back until the Pong is back on the server; goal: p99 at
// most 10 ms (the socket thread's read wait) plus one 16 ms frame. Idle: the
// process's CPU time over one second of an idle link; goal: near zero.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ar_bridge/fusion_command.hpp"
#include "bench_figures.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/local_socket.hpp"
#include "engine/app.hpp"
#include "platform/message_listener.hpp"
#include "plugins/ui_connector_plugin.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ipc_messages::ServerMessage;

/// A workspace app linked to the server end.
struct Link {
    test_support::TempFolder temp;
    platform::AppDataFolders folders{[dir = temp.path().string()](const std::string& name) {
        return name == "XDG_RUNTIME_DIR" ? std::optional(dir) : std::nullopt;
    }};
    platform::MessageListener listener =
        *platform::MessageListener::listen(*common_skf::local_socket_name(folders));
    engine::App app;
    std::optional<platform::MessageSocket> server;

    Link() {
        app.set_manual_clock(std::chrono::milliseconds(16));
        common_skf::CliArgs cli;
        cli.monitor = common_skf::RenderingWindow{};
        app.insert_resource(cli).add_event<ar_bridge::FusionCommand>();
        app.add_plugin(skyloom::UiConnectorPlugin{folders});
        app.update();
        server = std::move(**listener.accept(std::chrono::seconds(10)));
    }
};

void BM_PingToPong(benchmark::State& state) {
    Link link;
    const std::string ping =
        common_skf::to_json(ServerMessage{ipc_messages::server_message::Ping{}});
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        (void)link.server->send(ping);
        while (true) {
            link.app.update();
            auto got = link.server->receive(std::chrono::milliseconds::zero());
            if (got && got->status == platform::ReceiveStatus::Message) {
                break;
            }
        }
        const std::chrono::duration<double, std::milli> took = Clock::now() - start;
        ms.push_back(took.count());
        state.SetIterationTime(took.count() / 1000.0);
    }
    state.counters["p50_ms"] = bench::percentile(ms, 50);
    state.counters["p99_ms"] = bench::percentile(ms, 99);
}
BENCHMARK(BM_PingToPong)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleLinkCpu(benchmark::State& state) {
    Link link;
    for (auto _ : state) {
        const std::clock_t cpu_start = std::clock();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu_s =
            static_cast<double>(std::clock() - cpu_start) / static_cast<double>(CLOCKS_PER_SEC);
        state.counters["cpu_percent_of_a_core"] = cpu_s * 100.0;
    }
}
BENCHMARK(BM_IdleLinkCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
