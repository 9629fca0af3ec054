/*
 * Implements growth, hand-over and release of a C-heap block that has one owner at a time.
 */
#include "api/codec/malloc_bytes.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace luskoxr_native {

MallocBytes& MallocBytes::operator=(MallocBytes&& other) noexcept {
    // Without this test, self-assignment would free the block it is about to take.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

MallocBytes::~MallocBytes() {
    std::free(data_);
}

void MallocBytes::reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    auto* grown = static_cast<std::uint8_t*>(data_ == nullptr ? std::malloc(capacity)
                                                              : std::realloc(data_, capacity));
    if (grown == nullptr) {
        throw std::bad_alloc();  // the old block stays ours and valid
    }
    data_ = grown;
    capacity_ = capacity;
}

void MallocBytes::grow_to(std::size_t size) {
    // Capacity 64 asked for 65 grows to 128; an empty buffer gets exactly the size asked for.
    reserve(std::max(size, 2 * capacity_));
}

MallocBytes::Released MallocBytes::release() && noexcept {
    // With the pointer nulled, the destructor frees nothing.
    Released block{std::exchange(data_, nullptr), std::exchange(size_, 0)};
    capacity_ = 0;
    return block;
}

}  // namespace luskoxr_native
