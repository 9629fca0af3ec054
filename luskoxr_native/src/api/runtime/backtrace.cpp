/*
 * Holds the process-wide backtrace switch and captures and formats stacks. The switch counts when
 * a stack is taken, not when it is printed, so turning it off later leaves captured stacks intact.
 */
#include "api/runtime/backtrace.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace luskoxr_native {

namespace {

// Relaxed order is enough, as the flag guards no other data.
std::atomic<bool> backtraces{false};

}  // namespace

bool backtraces_on() noexcept { return backtraces.load(std::memory_order_relaxed); }

void set_backtraces(bool on) noexcept { backtraces.store(on, std::memory_order_relaxed); }

bool backtraces_wanted(const char* setting) noexcept {
    // Only the exact text "0" gives false; "", "00" and "false" all give true.
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

void set_backtraces_from_environment() {
    // The process's setting: read once, however often init_app runs.
    static const bool wanted = backtraces_wanted(std::getenv("LUSKOXR_BACKTRACE"));
    // Repeated at each call, so it overrides an earlier set_backtraces.
    set_backtraces(wanted);
}

Backtrace Backtrace::here() {
    if (!backtraces_on()) {
        return {};
    }
    // Leaves out this function's frame.
    return Backtrace(platform::CallStack::capture(1));
}

void Backtrace::append_to(std::string& text) const {
    if (empty()) {
        return;
    }
    text += "\nBacktrace:";
    for (const std::string& frame : stack_.describe()) {
        text += "\n    ";
        text += frame;
    }
}

}  // namespace luskoxr_native
