#include "api/runtime/argument_buffer.hpp"

#include <cstring>

namespace luskoxr_native {

std::uint8_t* resize_argument_buffer(std::uint8_t* buffer, std::int32_t old_length,
                                     std::int32_t new_length, Reallocate reallocate) {
    // A null buffer is a fresh allocation, as for realloc itself.
    auto* resized =
        static_cast<std::uint8_t*>(reallocate(buffer, static_cast<std::size_t>(new_length)));
    if (resized != nullptr && new_length > old_length) {
        std::memset(resized + old_length, 0, static_cast<std::size_t>(new_length - old_length));
    }
    return resized;
}

}  // namespace luskoxr_native
