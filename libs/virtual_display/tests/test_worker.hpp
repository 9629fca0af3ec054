#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "common_skf/captured_lines.hpp"
#include "driver_ipc/driver_client.hpp"
#include "driver_ipc/fake/fake_driver.hpp"
#include "driver_ipc/fake/io_runner.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"
#include "virtual_display/virtual_display_worker.hpp"

namespace virtual_display::test {

using namespace std::chrono_literals;
using driver_ipc::fake::DriverScript;
using driver_ipc::fake::DriverStep;
using driver_ipc::fake::FakeDriver;

inline const std::string kStateRequest = R"("State")";
inline const std::string kConnecting = "No driver connected, trying to load";
inline const std::string kConnected = "Successfully connected to driver";
inline const std::string kAlreadyConnected = "Driver already installed";

/// A monitor as the driver or the client writes it, with one mode.
inline std::string monitor_json(std::uint32_t id, std::string_view name, std::uint32_t width = 800,
                                std::uint32_t height = 600, std::uint32_t rate = 30) {
    return fmt::format(
        R"({{"id":{},"name":"{}","enabled":true,"modes":[{{"width":{},"height":{},)"
        R"("refresh_rates":[{}]}}]}})",
        id, name, width, height, rate);
}

/// A State reply listing monitors with these ids, terminator included.
inline std::string state_with_ids(const std::vector<std::uint32_t>& ids) {
    std::vector<std::string> monitors;
    for (const std::uint32_t id : ids) {
        monitors.push_back(monitor_json(id, fmt::format("Driver {}", id)));
    }
    return fmt::format(R"({{"State":[{}]}})", fmt::join(monitors, ",")) + '\x04';
}

/// The driver's script that answers the state request with these ids.
inline DriverScript answering(const std::vector<std::uint32_t>& ids) {
    return {DriverStep::await_frame(), DriverStep::send(state_with_ids(ids))};
}

/// A slot of the test's own whose worker threads it counts and, when it
/// goes, waits for: the slot's client goes first, so the worker ends once
/// the test has let go of its references too.
class TestWorker {
  public:
    explicit TestWorker(driver_ipc::DriverEndpoint endpoint, std::error_code start_failure = {},
                        RuntimeFactory make_runtime = WorkerSeams{}.make_runtime,
                        std::chrono::milliseconds start_delay = {}) {
        slot_.emplace(WorkerSeams{
            std::move(endpoint), std::move(make_runtime),
            [this, start_failure, start_delay](std::move_only_function<void()> body) {
                std::this_thread::sleep_for(start_delay);
                const std::lock_guard lock(mutex_);
                ++starts_;
                if (!start_failure) {
                    threads_.emplace_back(std::move(body));
                }
                return start_failure;
            }});
    }
    ~TestWorker() {
        slot_.reset();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    TestWorker(const TestWorker&) = delete;
    TestWorker& operator=(const TestWorker&) = delete;

    tl::expected<std::shared_ptr<VirtualDisplayClient>, std::string> instance() {
        return slot_->instance();
    }
    std::shared_ptr<VirtualDisplayClient> client() { return instance().value(); }

    int starts() const {
        const std::lock_guard lock(mutex_);
        return starts_;
    }

  private:
    mutable std::mutex mutex_;
    int starts_ = 0;
    std::vector<std::thread> threads_;
    std::optional<VirtualDisplaySlot> slot_;
};

/// A runtime folder for the fake driver, captured lines, and an io_context
/// that the test thread runs while it awaits the client's requests.
class VirtualDisplayTest : public ::testing::Test {
  protected:
    driver_ipc::DriverEndpoint endpoint(platform::PeerPolicy peers =
                                            platform::same_user_or_root()) const {
        return {platform::AppDataFolders(platform::fake::fake_environment(
                    {{"XDG_RUNTIME_DIR", runtime_.path().string()}})),
                5s, std::move(peers)};
    }

    std::unique_ptr<FakeDriver> driver(std::vector<DriverScript> scripts) const {
        return std::make_unique<FakeDriver>(runtime_.path() / "virtualdisplaydriver",
                                            std::move(scripts));
    }

    template <typename T>
    T run(asio::awaitable<T> task) {
        return driver_ipc::fake::run(io_, std::move(task));
    }

    bool eventually(const std::function<bool()>& done) {
        return driver_ipc::fake::run_until(io_, done);
    }

    test_support::TempFolder runtime_;
    common_skf::CapturedLines lines_;
    asio::io_context io_;
};

}  // namespace virtual_display::test
