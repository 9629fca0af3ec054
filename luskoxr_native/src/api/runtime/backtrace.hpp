#pragma once

#include <string>

#include "platform/call_stack.hpp"

namespace luskoxr_native {

/// Whether error and failure replies carry backtraces: a switch of this
/// library, off until init_app turns it. Thread-safe.
[[nodiscard]] bool backtraces_on() noexcept;
void set_backtraces(bool on) noexcept;

/// What a LUSKOXR_BACKTRACE setting asks for: on when it is unset (null) or
/// anything but "0".
[[nodiscard]] bool backtraces_wanted(const char* setting) noexcept;

/// init_app's step: sets the switch as LUSKOXR_BACKTRACE asks. The variable
/// is read at the first call only and never written: setting the
/// environment while other threads read it can crash them.
void set_backtraces_from_environment();

/// Where an error or failure arose: the call stack, taken only while
/// backtraces are on.
class Backtrace {
  public:
    /// Empty.
    Backtrace() = default;
    /// The calling thread's stack when backtraces are on; empty otherwise.
    [[nodiscard]] static Backtrace here();

    [[nodiscard]] bool empty() const noexcept { return stack_.empty(); }

    /// "Backtrace:" and a line per frame, each on a line of its own after a
    /// line feed; nothing when empty.
    void append_to(std::string& text) const;

  private:
    explicit Backtrace(platform::CallStack stack) : stack_(std::move(stack)) {}

    platform::CallStack stack_;
};

}  // namespace luskoxr_native
