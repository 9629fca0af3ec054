#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api/runtime/backtrace.hpp"

namespace luskoxr_native {

/// The error of a fallible call, answered with an error reply: its message,
/// the errors that led to it (the nearest first) and, while backtraces are
/// on, the stack where it was made.
class CallError {
  public:
    explicit CallError(std::string message, std::vector<std::string> causes = {})
        : message_(std::move(message)), causes_(std::move(causes)) {}

    const std::string& message() const noexcept { return message_; }
    std::span<const std::string> causes() const noexcept { return causes_; }
    const Backtrace& backtrace() const noexcept { return backtrace_; }

    /// The reply's text: the message alone; with a backtrace, then
    /// "Caused by:" and a line per cause (when there are any), then the
    /// backtrace.
    std::string text() const {
        std::string text = message_;
        if (backtrace_.empty()) {
            return text;
        }
        if (!causes_.empty()) {
            text += "\nCaused by:";
            for (const std::string& cause : causes_) {
                text += "\n    ";
                text += cause;
            }
        }
        backtrace_.append_to(text);
        return text;
    }

  private:
    std::string message_;
    std::vector<std::string> causes_;
    Backtrace backtrace_ = Backtrace::here();
};

}  // namespace luskoxr_native
