/*
 * Carries a call from raw entry arguments to its reply. The port entry looks the function up,
 * decodes its arguments on the caller's thread, then spawns a coroutine or submits a pool job;
 * either one takes the object's lock, runs the body and goes through the same finishing step
 * before posting. The synchronous entry hands the reader straight to the function and returns the
 * reply's bytes. Expected errors travel as text, thrown ones as exception pointers, and both end
 * as failure replies.
 */
#include "api/runtime/dispatcher.hpp"

#include <cassert>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "api/runtime/call_failure.hpp"
#include "api/runtime/internal_failure.hpp"
#include "api/runtime/port_post.hpp"

namespace luskoxr_native {
namespace {

struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const noexcept { std::free(buffer); }
};
using OwnedBuffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

/// A failure reply of a text already decorated.
WireWriter failure_message_of(std::string_view text) {
    WireWriter message(ReplyKind::Failure);
    message.write_text(text);
    return message;
}

/// The failure of a call: reported through the hooks, answered with kind 3.
Reply failure_reply(const TaskDescriptor& task, const std::exception_ptr& failure) {
    // Built once, so the hooks and the caller get the same text.
    const std::string text = failure_text(failure);
    report_failure(task.debug_name, text);
    return Reply{failure_message_of(text), {}};
}

void post_reply(const TaskDescriptor& task, Reply reply) {
    if (!task.reply_port) {
        return;
    }
    // The callback runs when the port refused the message or no post function is installed, as
    // nobody will then receive the reply.
    if (!post_to_port(*task.reply_port, reply.message.bytes()) && reply.on_refused) {
        reply.on_refused();
    }
}

/// Steps after the body: the lock is already released; give the receiver
/// back, then encode. A failure while encoding is a failure reply too.
Reply finish(const TaskDescriptor& task, PreparedCall& call, std::optional<Outcome> outcome,
             const std::exception_ptr& failure) {
    call.give_back();
    if (failure) {
        return failure_reply(task, failure);
    }
    try {
        // The outcome is set whenever there is no failure, because the body either returned one or
        // threw. Encoding happens in this call, outside the object's lock.
        return (*outcome)();
    } catch (...) {
        return failure_reply(task, std::current_exception());
    }
}

Reply run_blocking(const TaskDescriptor& task, PreparedCall& call) {
    std::optional<Outcome> outcome;
    std::exception_ptr failure;
    try {
        // Scoped to the try block, so the lock is released both on success and on a throw, before
        // the reply is finished.
        ObjectLock::Guard guard;
        // A call without a lock runs with an empty guard, which releases nothing.
        if (call.lock() != nullptr) {
            guard = call.lock()->lock(call.lock_mode());
        }
        if (!call.body()) {
            throw InternalFailure("the function has no body for its call mode");
        }
        outcome = call.body()();
    } catch (...) {
        failure = std::current_exception();
    }
    return finish(task, call, std::move(outcome), failure);
}

// Both parameters are taken by value: they live in the coroutine frame and so outlast the entry
// that spawned the task and each suspension.
asio::awaitable<void> run_task(TaskDescriptor task, PreparedCall call) {
    std::optional<Outcome> outcome;
    std::exception_ptr failure;
    try {
        ObjectLock::Guard guard;
        if (call.lock() != nullptr) {
            // Waiting here suspends the task and leaves its thread free for others; the guard may
            // later be released on a different runtime thread.
            guard = co_await call.lock()->async_lock(call.lock_mode());
        }
        if (!call.async_body()) {
            throw InternalFailure("the function has no body for its call mode");
        }
        outcome = co_await call.async_body()();
    } catch (...) {
        failure = std::current_exception();
    }
    post_reply(task, finish(task, call, std::move(outcome), failure));
}

/// A reader over the argument buffer, or the failure reply's text when the
/// lengths do not describe one.
tl::expected<WireReader, std::string> argument_reader(const std::uint8_t* buffer,
                                                      std::int32_t buffer_length,
                                                      std::int32_t data_length) {
    // A buffer of 16 with 20 bytes of data is refused, and so is a null buffer with a positive
    // length; null with both lengths 0 passes as an empty argument list.
    if (buffer_length < 0 || data_length < 0 || data_length > buffer_length ||
        (buffer == nullptr && buffer_length > 0)) {
        return tl::make_unexpected(fmt::format(
            "invalid argument buffer: buffer length {}, data length {}", buffer_length, data_length));
    }
    // The reader spans the whole buffer, not just the data; the data length is compared with what
    // was read after decoding.
    return WireReader({buffer, static_cast<std::size_t>(buffer_length)});
}

std::string unknown_function(std::int32_t function_id) {
    return fmt::format("no function with id {} on this entry", function_id);
}

}  // namespace

Dispatcher::Dispatcher(CallHandler& handler, std::span<const CallFunction> functions)
    : handler_(handler), functions_(functions.begin(), functions.end()) {
    // The index points into functions_, so that vector must not grow or be reordered after this
    // loop. Ids 0, 1 and 4 give five slots, with null in 2 and 3.
    for (const CallFunction& function : functions_) {
        assert(function.id >= 0 && function.id < kFunctionIdBound && "a function id is small");
        const auto slot = static_cast<std::size_t>(function.id);
        if (slot >= by_id_.size()) {
            by_id_.resize(slot + 1, nullptr);
        }
        // When two entries share an id, the first one in the table wins.
        if (by_id_[slot] == nullptr) {
            by_id_[slot] = &function;
        }
    }
}

const CallFunction* Dispatcher::find(std::int32_t function_id, bool synchronous) const {
    const auto slot = static_cast<std::size_t>(function_id);
    // The sign is tested before the slot is used, since a negative id casts to a huge index. A
    // function of the other entry's mode counts as unknown: a synchronous one is not found by the
    // port entry, nor a normal one by the synchronous entry.
    if (function_id < 0 || slot >= by_id_.size() || by_id_[slot] == nullptr ||
        (by_id_[slot]->mode == CallMode::Synchronous) != synchronous) {
        return nullptr;
    }
    return by_id_[slot];
}

tl::expected<PreparedCall, std::string> Dispatcher::prepare(const CallFunction& function,
                                                            std::uint8_t* buffer,
                                                            std::int32_t buffer_length,
                                                            std::int32_t data_length) const {
    auto reader = argument_reader(buffer, buffer_length, data_length);
    if (!reader) {
        return tl::make_unexpected(std::move(reader.error()));
    }
    PreparedCall call(function.lock);
    // A failure from here on drops `call`, which gives its receiver back and
    // lets its sinks go.
    if (auto decoded = function.decode(*reader, call); !decoded) {
        return tl::make_unexpected(std::move(decoded.error().message));
    }
    if (auto taken = check_arguments_taken(*reader, data_length); !taken) {
        return tl::make_unexpected(std::move(taken.error()));
    }
    return call;
}

tl::expected<WireWriter, std::string> Dispatcher::call_sync(const CallFunction& function,
                                                            std::uint8_t* buffer,
                                                            std::int32_t buffer_length,
                                                            std::int32_t data_length) const {
    return argument_reader(buffer, buffer_length, data_length)
        .and_then([&](WireReader reader) -> tl::expected<WireWriter, std::string> {
            if (!function.call_sync) {
                // Thrown rather than returned, so it reaches the catch in dispatch_sync and is
                // reported through the hooks.
                throw InternalFailure("the function has no body for its call mode");
            }
            return function.call_sync(reader, data_length);
        });
}

void Dispatcher::dispatch(std::int32_t function_id, std::int64_t reply_port, std::uint8_t* buffer,
                          std::int32_t buffer_length, std::int32_t data_length) noexcept {
    // Freed on every path, before the entry returns.
    const OwnedBuffer owned(buffer);
    // Until the lookup succeeds, failures are reported under the entry's own name.
    TaskDescriptor task{reply_port, "native_dispatch_async", TaskDescriptor::Mode::Dispatched};
    try {
        const CallFunction* function = find(function_id, false);
        if (function == nullptr) {
            const std::string text = failure_text(unknown_function(function_id));
            report_failure(task.debug_name, text);
            post_reply(task, Reply{failure_message_of(text), {}});
            return;
        }
        task.debug_name = function->name;
        auto call = prepare(*function, buffer, buffer_length, data_length);
        // Arguments that do not decode are answered with a failure reply but, unlike an unknown
        // id, are not passed to report_failure here.
        if (!call) {
            post_reply(task, Reply{failure_message_of(failure_text(call.error())), {}});
            return;
        }
        if (function->mode == CallMode::Asynchronous) {
            // The body may start after this entry has returned and freed the buffer, so a decoded
            // call must not point into it.
            handler_.spawn(std::string(task.debug_name), run_task(task, std::move(*call)));
            return;
        }
        // submit takes a copyable job; the call itself moves only.
        auto shared = std::make_shared<PreparedCall>(std::move(*call));
        // The job holds copies of the descriptor and the shared pointer, so nothing in it refers
        // to this stack frame. The reply is posted from the worker thread.
        handler_.submit(std::string(task.debug_name), [task, shared] {
            post_reply(task, run_blocking(task, *shared));
        });
    } catch (...) {
        post_reply(task, failure_reply(task, std::current_exception()));
    }
}

MallocBytes Dispatcher::dispatch_sync(std::int32_t function_id, std::uint8_t* buffer,
                                      std::int32_t buffer_length,
                                      std::int32_t data_length) noexcept {
    const OwnedBuffer owned(buffer);
    // No port is set, because the reply goes back as the return value.
    TaskDescriptor task{std::nullopt, "native_dispatch_sync", TaskDescriptor::Mode::Synchronous};
    try {
        const CallFunction* function = find(function_id, true);
        if (function == nullptr) {
            const std::string text = failure_text(unknown_function(function_id));
            report_failure(task.debug_name, text);
            return failure_message_of(text).take();
        }
        task.debug_name = function->name;
        // No job, task or PreparedCall is involved: decoding, body and encoding all happen inside
        // this call on the caller's thread.
        auto reply = call_sync(*function, buffer, buffer_length, data_length);
        if (!reply) {
            return failure_message_of(failure_text(reply.error())).take();
        }
        return std::move(*reply).take();
    } catch (...) {
        return failure_reply(task, std::current_exception()).message.take();
    }
}

}  // namespace luskoxr_native
