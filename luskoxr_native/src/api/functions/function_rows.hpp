#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "api/codec/wire_codec.hpp"
#include "api/functions/service_handles.hpp"
#include "api/runtime/call_error.hpp"
#include "api/runtime/call_function.hpp"
#include "api/runtime/internal_failure.hpp"
#include "api/runtime/ui_stream_sink.hpp"

// Rows of the function table from typed pieces. One worked row:
//
//     method<SkyloomDisplaySetupManager, void(std::string)>(
//         14, "SkyloomDisplaySetupManager_remove_setup", LockKind::Exclusive,
//         [](SkyloomDisplaySetupManager& manager, std::string name) {...})
//
//   - decode: after the receiver's handle, the argument buffer holds one
//     text (api/codec/), read on the caller's thread; a buffer that does not
//     decode answers a failure reply and runs nothing;
//   - body: runs with the receiver's object lock held exclusively, given the
//     object and the decoded name;
//   - encode: `void` gives the success reply with nothing.
//
// In general a row names its signature as a function type,
// `Result(Arguments...)`, in buffer order after the receiver; the builder
// decodes exactly those arguments on the caller's thread and encodes the
// body's result into the reply:
//
//   - `void`: the success reply with nothing;
//   - `Fallible<T>`: the error reply with its CallError, or success with T;
//   - `NewHandle<T>`: the object goes into T's handle table;
//   - any other type: success with its wire form.
//
// Arguments are values of the wire form, or stream sinks (UiStreamSink and
// the typed sinks made from one). A body is a callable taking the receiver
// (`T&`, when the row has one) and the arguments by value; an asynchronous
// body gives `asio::awaitable<Result>`.

namespace luskoxr_native {

/// The result of a fallible function: its error goes into the error reply.
template <typename T>
using Fallible = tl::expected<T, CallError>;

/// A new object for the user interface, given by a constructor function.
template <typename T>
struct NewHandle {
    std::shared_ptr<LockedObject<T>> object;
};

template <typename T, typename... Args>
NewHandle<T> new_handle(Args&&... args) {
    return {std::make_shared<LockedObject<T>>(std::forward<Args>(args)...)};
}

namespace detail {

template <typename T>
struct IsFallible : std::false_type {};
template <typename T>
struct IsFallible<tl::expected<T, CallError>> : std::true_type {};

template <typename T>
struct IsNewHandle : std::false_type {};
template <typename T>
struct IsNewHandle<NewHandle<T>> : std::true_type {
    using Object = T;
};

/// A stream sink argument: a text with the stream's port.
template <typename T>
concept SinkArgument = !WireReadable<T> && std::constructible_from<T, UiStreamSink>;

template <typename T>
requires(WireReadable<T> || SinkArgument<T>) WireResult<T> read_argument(WireReader& reader) {
    if constexpr (WireReadable<T>) {
        return read_value<T>(reader);
    } else {
        return PreparedCall::take_sink(reader).map([](UiStreamSink sink) { return T(sink); });
    }
}

template <typename First, typename... Rest>
WireResult<std::tuple<First, Rest...>> read_arguments_from(WireReader& reader) {
    auto first = read_argument<First>(reader);
    if (!first) {
        return tl::make_unexpected(std::move(first.error()));
    }
    if constexpr (sizeof...(Rest) == 0) {
        return std::tuple<First>(std::move(*first));
    } else {
        auto rest = read_arguments_from<Rest...>(reader);
        if (!rest) {
            return tl::make_unexpected(std::move(rest.error()));
        }
        return std::tuple_cat(std::tuple<First>(std::move(*first)), std::move(*rest));
    }
}

template <typename... Args>
WireResult<std::tuple<Args...>> read_arguments(WireReader& reader) {
    if constexpr (sizeof...(Args) == 0) {
        (void)reader;
        return std::tuple<>{};
    } else {
        return read_arguments_from<Args...>(reader);
    }
}

inline constexpr std::size_t kReplyReserve = 256;

/// The success message of a value.
template <typename T>
WireWriter success_message(const T& value) {
    static_assert(WireWritable<T>, "a result must have a wire form");
    // Most replies fit: one allocation instead of a doubling series.
    WireWriter message(ReplyKind::Success, kReplyReserve);
    write_value(message, value);
    return message;
}

/// The reply of a result, encoded when the dispatcher asks for it.
template <typename R>
Outcome outcome_of(R result) {
    if constexpr (IsFallible<R>::value) {
        if (!result) {
            return error_reply(std::move(result.error()));
        }
        if constexpr (std::is_void_v<typename R::value_type>) {
            return nothing();
        } else {
            return outcome_of(std::move(*result));
        }
    } else if constexpr (IsNewHandle<R>::value) {
        using Object = typename IsNewHandle<R>::Object;
        return new_handle_reply(handle_table<Object>(), HandleType<Object>::kind,
                                std::move(result.object));
    } else {
        return [value = std::move(result)] { return Reply{success_message(value), {}}; };
    }
}

/// The reply of a synchronous function's result, encoded at once: the
/// synchronous entry has no lock or receiver to let go first.
template <typename R>
WireWriter sync_message_of(const R& result) {
    if constexpr (IsFallible<R>::value) {
        if (!result) {
            return error_message(result.error());
        }
        if constexpr (std::is_void_v<typename R::value_type>) {
            return WireWriter();
        } else {
            return sync_message_of(*result);
        }
    } else {
        static_assert(!IsNewHandle<R>::value, "a synchronous function makes no objects");
        return success_message(result);
    }
}

/// Runs a body with the receiver (if any) in front of the arguments.
template <typename R, typename Body, typename... Front, typename... Args>
Outcome run_body(const Body& body, std::tuple<Front&...> front, std::tuple<Args...>& arguments) {
    auto all = std::tuple_cat(
        front,
        std::apply([](Args&... values) { return std::forward_as_tuple(std::move(values)...); },
                   arguments));
    if constexpr (std::is_void_v<R>) {
        std::apply(body, std::move(all));
        return nothing();
    } else {
        return outcome_of<R>(std::apply(body, std::move(all)));
    }
}

template <typename R, typename Body, typename T, typename... Args>
asio::awaitable<Outcome> run_async_body(Body body, T& receiver, std::tuple<Args...> arguments) {
    auto started = std::apply(
        [&](Args&... values) { return body(receiver, std::move(values)...); }, arguments);
    if constexpr (std::is_void_v<R>) {
        co_await std::move(started);
        co_return nothing();
    } else {
        co_return outcome_of<R>(co_await std::move(started));
    }
}

template <typename Signature>
struct RowSignature;
template <typename R, typename... Args>
struct RowSignature<R(Args...)> {
    /// Binds a body without a receiver.
    template <typename Body>
    static CallFunction free_row(std::int32_t id, std::string_view name, Body body) {
        return {id, name, CallMode::Normal, LockKind::None,
                [body](WireReader& reader, PreparedCall& call) -> WireStatus {
                    auto arguments = read_arguments<Args...>(reader);
                    if (!arguments) {
                        return tl::make_unexpected(std::move(arguments.error()));
                    }
                    call.set_body(PreparedCall::Body(
                        [body, arguments = std::move(*arguments)]() mutable {
                            return run_body<R>(body, std::tuple<>{}, arguments);
                        }));
                    return {};
                }};
    }

    /// A body run whole by the synchronous entry.
    template <typename Body>
    static CallFunction sync_row(std::int32_t id, std::string_view name, Body body) {
        CallFunction function{id, name, CallMode::Synchronous, LockKind::None, {}};
        function.call_sync =
            [body](WireReader& reader,
                   std::int32_t data_length) -> tl::expected<WireWriter, std::string> {
            auto arguments = read_arguments<Args...>(reader);
            if (!arguments) {
                return tl::make_unexpected(std::move(arguments.error().message));
            }
            if (auto taken = check_arguments_taken(reader, data_length); !taken) {
                return tl::make_unexpected(std::move(taken.error()));
            }
            if constexpr (std::is_void_v<R>) {
                std::apply(body, std::move(*arguments));
                return WireWriter();
            } else {
                return sync_message_of<R>(std::apply(body, std::move(*arguments)));
            }
        };
        return function;
    }

    /// Binds a body on a receiver of type T, run as a job.
    template <typename T, typename Body>
    static CallFunction method_row(std::int32_t id, std::string_view name, LockKind lock,
                                   Body body) {
        return {id, name, CallMode::Normal, lock,
                [body](WireReader& reader, PreparedCall& call) -> WireStatus {
                    return read_method_call<T>(reader, call).map([&](MethodCall<T> decoded) {
                        call.set_body(PreparedCall::Body(
                            [&object = decoded.receiver, body,
                             arguments = std::move(decoded.arguments)]() mutable {
                                return run_body<R>(body, std::tuple<T&>(object), arguments);
                            }));
                    });
                }};
    }

    /// Binds a coroutine body on a receiver of type T, run as a task.
    template <typename T, typename Body>
    static CallFunction async_row(std::int32_t id, std::string_view name, LockKind lock,
                                  Body body) {
        return {id, name, CallMode::Asynchronous, lock,
                [body](WireReader& reader, PreparedCall& call) -> WireStatus {
                    return read_method_call<T>(reader, call).map([&](MethodCall<T> decoded) {
                        call.set_body(PreparedCall::AsyncBody(
                            [&object = decoded.receiver, body,
                             arguments = std::move(decoded.arguments)]() mutable {
                                return run_async_body<R>(body, object, std::move(arguments));
                            }));
                    });
                }};
    }

  private:
    template <typename T>
    struct MethodCall {
        T& receiver;
        std::tuple<Args...> arguments;
    };

    /// The receiver, looked up first, then the other arguments.
    template <typename T>
    static WireResult<MethodCall<T>> read_method_call(WireReader& reader, PreparedCall& call) {
        auto receiver = call.take_receiver(reader, handle_table<T>());
        if (!receiver) {
            return tl::make_unexpected(std::move(receiver.error()));
        }
        auto arguments = read_arguments<Args...>(reader);
        if (!arguments) {
            return tl::make_unexpected(std::move(arguments.error()));
        }
        return MethodCall<T>{receiver->get().object, std::move(*arguments)};
    }
};

}  // namespace detail

namespace detail {
/// Whether a row's arguments view the argument buffer, which is freed
/// before a job or task runs: only a synchronous row may.
template <typename Signature>
struct ViewsArguments;
template <typename R, typename... Args>
struct ViewsArguments<R(Args...)>
    : std::bool_constant<(std::is_same_v<std::decay_t<Args>, std::string_view> || ...)> {};
}  // namespace detail

/// A free function run as a job of the worker pool.
template <typename Signature, typename Body>
CallFunction free_function(std::int32_t id, std::string_view name, Body body) {
    static_assert(!detail::ViewsArguments<Signature>::value, "a job outlives the argument buffer");
    return detail::RowSignature<Signature>::free_row(id, name, std::move(body));
}

/// A free function run on the caller's thread by the synchronous entry.
template <typename Signature, typename Body>
CallFunction sync_function(std::int32_t id, std::string_view name, Body body) {
    return detail::RowSignature<Signature>::sync_row(id, name, std::move(body));
}

/// A function on a T, run as a job under T's object lock.
template <typename T, typename Signature, typename Body>
CallFunction method(std::int32_t id, std::string_view name, LockKind lock, Body body) {
    static_assert(!detail::ViewsArguments<Signature>::value, "a job outlives the argument buffer");
    return detail::RowSignature<Signature>::template method_row<T>(id, name, lock, std::move(body));
}

/// A function on a T, run as a task under T's object lock.
template <typename T, typename Signature, typename Body>
CallFunction async_method(std::int32_t id, std::string_view name, LockKind lock, Body body) {
    static_assert(!detail::ViewsArguments<Signature>::value, "a task outlives the argument buffer");
    return detail::RowSignature<Signature>::template async_row<T>(id, name, lock, std::move(body));
}

}  // namespace luskoxr_native
