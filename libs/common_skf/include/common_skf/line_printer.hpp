#pragma once

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace common_skf {

/// Where diagnostic lines go. Each call receives one whole line, without its
/// newline.
using LineSink = std::function<void(std::string_view line)>;

/// Writes one whole line to standard output (or the sink installed for it),
/// under a process-wide lock so lines of different threads never mix. The
/// stream is flushed after each line.
void print_line(std::string_view line);

/// As print_line, for standard error.
void print_error_line(std::string_view line);

template <typename... Args>
void println(fmt::format_string<Args...> format, Args&&... args) {
    print_line(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void eprintln(fmt::format_string<Args...> format, Args&&... args) {
    print_error_line(fmt::format(format, std::forward<Args>(args)...));
}

/// Replaces the sinks of standard output and standard error while it lives
/// (tests capture lines with it); an empty sink keeps the stream's own.
class ScopedLineSinks {
  public:
    ScopedLineSinks(LineSink out, LineSink err);
    ~ScopedLineSinks();
    ScopedLineSinks(const ScopedLineSinks&) = delete;
    ScopedLineSinks& operator=(const ScopedLineSinks&) = delete;

  private:
    LineSink previous_out_;
    LineSink previous_err_;
};

}  // namespace common_skf
