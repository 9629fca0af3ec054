#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace luskoxr_native {

/// The message of a failure caught from a call: the text of an
/// InternalFailure, a common_skf::FatalError or any std::exception, and
/// "unknown internal failure" for anything else thrown.
std::string failure_message(const std::exception_ptr& failure);

/// The text of a failure reply: the message, and while backtraces are on
/// the backtrace where an InternalFailure was made (where anything else
/// was caught, for lack of better).
std::string failure_text(const std::exception_ptr& failure);

/// The text of a failure the call path finds itself: the message, and while
/// backtraces are on the backtrace of the caller.
std::string failure_text(std::string_view message);

/// Told of every failure caught from a call, with the function's name.
using FailureHook = std::function<void(std::string_view debug_name, std::string_view message)>;

/// Puts a hook in front of the process-wide chain. The chain ends with the
/// default hook, which prints "internal failure in <name>: <message>" as an
/// error line. Thread-safe.
void add_failure_hook(FailureHook hook);

/// Runs the chain, front first. Thread-safe; hooks must not add hooks.
void report_failure(std::string_view debug_name, std::string_view message);

}  // namespace luskoxr_native
