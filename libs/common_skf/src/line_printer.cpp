/*
 * Writes whole lines to stdout and stderr, or to the sinks a ScopedLineSinks puts in their place
 * while it lives. One mutex guards both sinks and stays held during the write, so lines printed
 * here from several threads do not mix.
 */
#include "common_skf/line_printer.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace common_skf {
namespace {

struct Sinks {
    std::mutex mutex;
    LineSink out;
    LineSink err;
};

Sinks& sinks() {
    static Sinks instance;
    return instance;
}

void write_line(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void print_line(std::string_view line) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (s.out) {
        // Runs under the lock, so a sink must not print through these functions itself.
        s.out(line);
    } else {
        write_line(stdout, line);
    }
}

void print_error_line(std::string_view line) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    if (s.err) {
        s.err(line);
    } else {
        write_line(stderr, line);
    }
}

ScopedLineSinks::ScopedLineSinks(LineSink out, LineSink err) {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    previous_out_ = std::exchange(s.out, std::move(out));
    previous_err_ = std::exchange(s.err, std::move(err));
}

// Puts back what the constructor found, so nested scopes must end in reverse order.
ScopedLineSinks::~ScopedLineSinks() {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.out = std::move(previous_out_);
    s.err = std::move(previous_err_);
}

}  // namespace common_skf
