// Implements: glibc's mmap threshold fixed by mallopt, which also stops it
// from moving the trim threshold.
#include "platform/large_allocations.hpp"

#include <malloc.h>

#include <climits>

namespace platform {

void map_large_allocations_apart(std::size_t from_bytes) {
    // mallopt takes an int; glibc caps the threshold at 32 MiB on 64-bit anyway.
    const int threshold = from_bytes > INT_MAX ? INT_MAX : static_cast<int>(from_bytes);
    mallopt(M_MMAP_THRESHOLD, threshold);
}

}  // namespace platform
