#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace luskoxr_native {

/// What a running call knows of itself: where its reply goes (none on the
/// synchronous entry, which returns it), the function's name for failure
/// reports, and how it was entered. The name is the function table's or an
/// entry's, both kept for the life of the process.
struct TaskDescriptor {
    enum class Mode : std::uint8_t { Dispatched = 0, Synchronous = 1 };

    std::optional<std::int64_t> reply_port;
    std::string_view debug_name;
    Mode mode = Mode::Dispatched;
};

}  // namespace luskoxr_native
