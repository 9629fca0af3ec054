#pragma once

#include <cstddef>

namespace platform {

/// From now on, every heap block of at least `from_bytes` is mapped on its
/// own and goes back to the system when it is freed. Without it glibc raises
/// its threshold to the largest mapped block freed so far, after which such
/// blocks come from the heap and stay resident once freed (a screen's
/// monitor-sized image, each time a monitor is shown again). Call it at
/// start-up, before threads are started. Where the allocator is not glibc's
/// (a sanitizer's), nothing changes.
void map_large_allocations_apart(std::size_t from_bytes);

}  // namespace platform
