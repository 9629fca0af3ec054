#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace luskoxr_native {

/// Grows or shrinks a block of the C heap, as std::realloc does.
using Reallocate = void* (*)(void* block, std::size_t size);

/// An argument buffer of `old_length` bytes resized to `new_length` (> 0),
/// keeping its contents up to the smaller length, the added bytes 0. When
/// `reallocate` fails the answer is null and nothing is freed: `buffer`
/// stays valid with its old length and is still the caller's.
[[nodiscard]] std::uint8_t* resize_argument_buffer(std::uint8_t* buffer, std::int32_t old_length,
                                                   std::int32_t new_length,
                                                   Reallocate reallocate = &std::realloc);

}  // namespace luskoxr_native
