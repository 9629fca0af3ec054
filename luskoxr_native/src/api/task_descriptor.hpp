#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace luskoxr_native {

/// What a running call knows of itself: where its reply goes (none on the
/// synchronous entry, which returns it), the function's name for failure
/// reports, and how it was entered.
struct TaskDescriptor {
    enum class Mode : std::uint8_t { Dispatched = 0, Synchronous = 1 };

    std::optional<std::int64_t> reply_port;
    std::string debug_name;
    Mode mode = Mode::Dispatched;
};

}  // namespace luskoxr_native
