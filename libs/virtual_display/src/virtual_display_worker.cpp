/*
 * Runs the virtual display worker: one background thread that takes commands from a channel and
 * answers them. The first instance() call makes the channel and starts the thread, whose body,
 * virtual_display_worker, makes the runtime and runs command_loop on it. Each command then passes
 * through handle and answer to the run_handler overload for its type, which calls the matching
 * monitor operation. The loop awaits each command before it takes the next, so commands never
 * overlap on the loop's driver slot.
 */
#include "virtual_display/virtual_display_worker.hpp"

#include <exception>
#include <thread>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <fmt/format.h>

#include "channels/awaitable.hpp"
#include "common_skf/line_printer.hpp"
#include "virtual_display/monitor_operations.hpp"

namespace virtual_display {
namespace {

namespace command = virtual_display_command;
using driver_ipc::DriverEndpoint;
using driver_ipc::DriverSlot;

// Rethrows to get at the exception's type, so `failure` must not be null.
std::string what(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The overloads are chosen by command type, and each yields the type its command's reply sender
// takes. This one is no coroutine and only passes the inner awaitable on. That awaitable refers to
// `add.request`, so the command must live until it has been awaited; handle sees to that.
asio::awaitable<std::optional<std::uint32_t>> run_handler(DriverSlot& slot,
                                                          const DriverEndpoint& endpoint,
                                                          const command::Add& add) {
    return add_monitor(slot, endpoint, add.request);
}

// The operation returns nothing, so Done gives answer() a value to send as for any other command.
asio::awaitable<Done> run_handler(DriverSlot& slot, const DriverEndpoint& endpoint,
                                  const command::RemoveAll&) {
    co_await remove_all_monitors(slot, endpoint);
    co_return Done{};
}

asio::awaitable<Done> run_handler(DriverSlot& slot, const DriverEndpoint& endpoint,
                                  const command::Remove& remove) {
    co_await remove_monitor(slot, endpoint, remove.id);
    co_return Done{};
}

asio::awaitable<std::vector<std::uint32_t>> run_handler(DriverSlot& slot,
                                                        const DriverEndpoint& endpoint,
                                                        const command::ListIds&) {
    return list_monitor_ids(slot, endpoint);
}

asio::awaitable<bool> run_handler(DriverSlot& slot, const DriverEndpoint& endpoint,
                                  const command::CheckDriver&) {
    return check_driver(slot, endpoint);
}

template <typename Command>
asio::awaitable<void> answer(DriverSlot& slot, const DriverEndpoint& endpoint, Command& command) {
    // The reply waits for the handler's end, so by the time a caller hears back, any send to the
    // driver has been tried.
    auto value = co_await run_handler(slot, endpoint, command);
    // False when the caller stopped waiting: the value is simply dropped.
    (void)command.reply.send(std::move(value));
}

// A handler that throws loses only its reply: ending the worker would end
// virtual monitors for the whole process.
asio::awaitable<void> handle(DriverSlot& slot, const DriverEndpoint& endpoint,
                             VirtualDisplayCommand command) {
    try {
        // The command lives in this coroutine's frame, which keeps the references handed to
        // answer() valid over the await. When a handler throws, the command and its reply sender
        // go with the frame, which ends the caller's wait.
        co_await std::visit([&](auto& one) { return answer(slot, endpoint, one); }, command);
    } catch (...) {
        common_skf::print_error_line(
            fmt::format("virtual display command failed: {}", what(std::current_exception())));
    }
}

}  // namespace

std::error_code start_detached_thread(std::move_only_function<void()> body) {
    try {
        // std::thread throws std::system_error when no thread can be started; the catch turns that
        // into the returned code.
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return e.code();
    }
    // A default error_code is zero and tests false, which the caller takes as success.
    return {};
}

asio::awaitable<void> command_loop(channels::Receiver<VirtualDisplayCommand> commands,
                                   DriverEndpoint endpoint) {
    // Lives in the loop, so the driver's connection closes while its
    // runtime still runs.
    DriverSlot driver_slot;
    while (auto command = co_await channels::async_recv(commands)) {
        co_await handle(driver_slot, endpoint, std::move(*command));
    }
}

void virtual_display_worker(channels::Receiver<VirtualDisplayCommand> commands,
                            DriverEndpoint endpoint, const RuntimeFactory& make_runtime) {
    try {
        // If this throws, `commands` has not been moved yet and is dropped when the function
        // returns.
        std::unique_ptr<asio::io_context> runtime = make_runtime();
        asio::co_spawn(*runtime, command_loop(std::move(commands), std::move(endpoint)),
                       [](const std::exception_ptr& failure) {
                           if (failure) {
                               // Thrown from the completion handler, the exception leaves run()
                               // and reaches the catch below, where it is printed.
                               std::rethrow_exception(failure);
                           }
                       });
        // Blocks this thread while the loop has work, and returns once the loop has ended and
        // nothing else is pending.
        runtime->run();
    } catch (...) {
        // Leaving drops the receiving end: queued commands die unanswered
        // and later sends fail at once.
        common_skf::print_error_line(fmt::format("virtual display worker ended: {}",
                                                 what(std::current_exception())));
    }
}

tl::expected<std::shared_ptr<VirtualDisplayClient>, std::string> VirtualDisplaySlot::instance() {
    // Held over the whole start, so a second caller finds it either finished or failed.
    const std::lock_guard lock(mutex_);
    if (start_ == Start::NotYet) {
        start_virtual_display_worker();
    }
    if (start_ == Start::Failed) {
        return tl::make_unexpected(failure_);
    }
    return client_;
}

void VirtualDisplaySlot::start_virtual_display_worker() {
    auto [commands, received] =
        channels::bounded_channel<VirtualDisplayCommand>(VirtualDisplayClient::kCommandCapacity);
    auto client = std::make_shared<VirtualDisplayClient>(std::move(commands));
    // The thread gets its own copies of the endpoint and the factory and takes over the receiving
    // end, so it never touches this slot or its mutex. The lambda is mutable because it moves its
    // captures on.
    const std::error_code failed = seams_.start_thread(
        [received = std::move(received), endpoint = seams_.endpoint,
         make_runtime = seams_.make_runtime]() mutable {
            virtual_display_worker(std::move(received), std::move(endpoint), make_runtime);
        });
    if (failed) {
        start_ = Start::Failed;
        // On Linux, error 11 gives "Failed to spawn thread: Resource temporarily unavailable (os
        // error 11)". The text is kept, as later calls return it again.
        failure_ = fmt::format("Failed to spawn thread: {} (os error {})", failed.message(),
                               failed.value());
        return;
    }
    start_ = Start::Running;
    // Set only after the thread has started. On failure the local client is dropped instead, and
    // its sender with it.
    client_ = std::move(client);
}

VirtualDisplaySlot& process_virtual_display_slot() {
    // Initialization of a function's static is thread-safe, so concurrent first calls still make
    // one slot.
    static auto* slot = new VirtualDisplaySlot(WorkerSeams{});
    return *slot;
}

tl::expected<std::shared_ptr<VirtualDisplayClient>, std::string> virtual_display_instance() {
    return process_virtual_display_slot().instance();
}

}  // namespace virtual_display
