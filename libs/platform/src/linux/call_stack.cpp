// Implements: the call stack with glibc's backtrace(), named by
// backtrace_symbols().
#include "platform/call_stack.hpp"

#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Deep enough for a call's own frames below the worker's loop.
constexpr int kMaxFrames = 64;

// backtrace_symbols() returns one malloc'd block that holds both the pointers and their texts, so
// a single free releases everything.
struct FreeNames {
    void operator()(char** names) const noexcept { std::free(static_cast<void*>(names)); }
};

}  // namespace

CallStack CallStack::capture(std::size_t skip) {
    std::array<void*, kMaxFrames> frames{};
    const auto taken = static_cast<std::size_t>(backtrace(frames.data(), kMaxFrames));
    // The extra one leaves out capture() itself. With 10 frames taken, a skip of 2 keeps frames 3
    // to 9, and a skip of 20 is cut to 10 and keeps none.
    const std::size_t first = std::min(taken, skip + 1);
    CallStack stack;
    stack.frames_.assign(frames.begin() + static_cast<std::ptrdiff_t>(first),
                         frames.begin() + static_cast<std::ptrdiff_t>(taken));
    return stack;
}

std::vector<std::string> CallStack::describe() const {
    if (frames_.empty()) {
        return {};
    }
    const std::unique_ptr<char*, FreeNames> names(
        backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())));
    std::vector<std::string> lines;
    // Null means the names could not be allocated; the result is then empty, as for an empty
    // stack.
    if (!names) {
        return lines;
    }
    lines.reserve(frames_.size());
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        lines.emplace_back(names.get()[i]);
    }
    return lines;
}

}  // namespace platform
