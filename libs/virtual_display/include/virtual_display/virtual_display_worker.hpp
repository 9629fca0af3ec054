#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <tl/expected.hpp>

#include "channels/channel.hpp"
#include "driver_ipc/driver_client.hpp"
#include "virtual_display/virtual_display_client.hpp"
#include "virtual_display/virtual_display_command.hpp"

namespace virtual_display {

/// Makes the worker's runtime, run by the worker's thread alone; throws when
/// the system cannot give one.
using RuntimeFactory = std::function<std::unique_ptr<asio::io_context>()>;

/// Starts `body` on a thread of its own that nobody joins; the system's
/// error when no thread can be had.
using ThreadStarter = std::function<std::error_code(std::move_only_function<void()> body)>;

/// A plain std::thread, detached.
std::error_code start_detached_thread(std::move_only_function<void()> body);

/// What a worker is made of besides its commands: where the driver listens
/// and how long it is given to answer, how its runtime is made and how its
/// thread is started. Tests give their own.
struct WorkerSeams {
    driver_ipc::DriverEndpoint endpoint;
    RuntimeFactory make_runtime = [] { return std::make_unique<asio::io_context>(1); };
    ThreadStarter start_thread = start_detached_thread;
};

/// Takes the commands one at a time, in arrival order, runs each one's
/// handler to its end against one driver slot and answers it; a reply nobody
/// waits for any more is dropped. Ends once every sender is gone.
asio::awaitable<void> command_loop(channels::Receiver<VirtualDisplayCommand> commands,
                                   driver_ipc::DriverEndpoint endpoint);

/// The worker thread's body: makes the runtime and runs the command loop on
/// it. When the runtime cannot be made, the commands are let go unanswered
/// and every later send fails.
void virtual_display_worker(channels::Receiver<VirtualDisplayCommand> commands,
                            driver_ipc::DriverEndpoint endpoint,
                            const RuntimeFactory& make_runtime);

/// Where a client and its worker live: the first `instance` call makes the
/// command channel and starts the worker; whatever that start gives is
/// kept, so a failed start is never tried again. Thread-safe; concurrent
/// first callers wait for the one start.
class VirtualDisplaySlot {
  public:
    explicit VirtualDisplaySlot(WorkerSeams seams) : seams_(std::move(seams)) {}
    VirtualDisplaySlot(const VirtualDisplaySlot&) = delete;
    VirtualDisplaySlot& operator=(const VirtualDisplaySlot&) = delete;

    /// Another reference to the client, or "Failed to spawn thread: " and the
    /// system's error when the worker could not be started.
    tl::expected<std::shared_ptr<VirtualDisplayClient>, std::string> instance();

  private:
    enum class Start { NotYet, Running, Failed };

    // Runs once, under the mutex.
    void start_virtual_display_worker();

    std::mutex mutex_;
    WorkerSeams seams_;
    Start start_ = Start::NotYet;
    std::string failure_;
    std::shared_ptr<VirtualDisplayClient> client_;
};

/// The process's slot: the driver's socket in the runtime folder, the
/// standard reply deadline, a detached thread. Made on first use and never
/// destroyed, like the channel and the worker it starts, since the worker
/// outlives every static.
VirtualDisplaySlot& process_virtual_display_slot();

/// A reference to the process's client, starting its worker the first time.
tl::expected<std::shared_ptr<VirtualDisplayClient>, std::string> virtual_display_instance();

}  // namespace virtual_display
