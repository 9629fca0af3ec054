/*
 * Turns caught exceptions into reply texts and tells a process-wide chain of hooks about failures.
 * The two halves are independent: building a text runs no hook, and report_failure passes on the
 * name and message it is given without adding a backtrace.
 */
#include "api/runtime/call_failure.hpp"

#include <mutex>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "api/runtime/backtrace.hpp"
#include "api/runtime/internal_failure.hpp"
#include "common_skf/line_printer.hpp"

namespace luskoxr_native {

namespace {

struct FailureHooks {
    // Guards front_first; held only to insert or to copy, not while hooks run.
    std::mutex mutex;
    std::vector<FailureHook> front_first;
};

// Never destroyed: threads still running at exit may report failures.
FailureHooks& hooks() {
    static auto* chain = new FailureHooks{
        .mutex = {},
        .front_first = {[](std::string_view name, std::string_view message) {
            common_skf::print_error_line(fmt::format("internal failure in {}: {}", name, message));
        }}};
    return *chain;
}

}  // namespace

std::string failure_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // InternalFailure and FatalError are runtime_errors.
        return e.what();
    } catch (...) {
        return "unknown internal failure";
    }
}

std::string failure_text(const std::exception_ptr& failure) {
    std::string text = failure_message(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const InternalFailure& made) {
        // Uses the stack recorded when the exception was made. Its throwing frames are already
        // unwound here, so the branch below can only show the place of the catch.
        made.backtrace().append_to(text);
    } catch (...) {
        Backtrace::here().append_to(text);
    }
    return text;
}

std::string failure_text(std::string_view message) {
    std::string text(message);
    Backtrace::here().append_to(text);
    return text;
}

void add_failure_hook(FailureHook hook) {
    auto& chain = hooks();
    std::lock_guard lock(chain.mutex);
    // Adding A and then B gives the order B, A, default hook.
    chain.front_first.insert(chain.front_first.begin(), std::move(hook));
}

void report_failure(std::string_view debug_name, std::string_view message) {
    auto& chain = hooks();
    std::vector<FailureHook> copy;
    {
        std::lock_guard lock(chain.mutex);
        // Hooks run from a copy, so a slow one does not block other threads that add or report. A
        // hook added by another thread meanwhile first runs at the next report.
        copy = chain.front_first;
    }
    for (const auto& hook : copy) {
        hook(debug_name, message);
    }
}

}  // namespace luskoxr_native
