#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace luskoxr_native {

/// A growing byte buffer on the C heap (std::malloc / std::realloc), so a
/// reply written into it can be handed across the exported interface as it
/// is and freed there with std::free. Growth that runs out of memory throws
/// std::bad_alloc, as a vector's would.
class MallocBytes {
  public:
    /// The block taken from the buffer: the caller frees `data` with
    /// std::free. Null only when nothing was ever allocated.
    struct Released {
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };

    MallocBytes() = default;
    explicit MallocBytes(std::size_t capacity) { reserve(capacity); }
    MallocBytes(MallocBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    MallocBytes& operator=(MallocBytes&& other) noexcept;
    MallocBytes(const MallocBytes&) = delete;
    MallocBytes& operator=(const MallocBytes&) = delete;
    ~MallocBytes();

    void reserve(std::size_t capacity);
    /// The new bytes are left unwritten.
    void resize(std::size_t size) {
        if (size > capacity_) {
            grow_to(size);
        }
        size_ = size;
    }
    void push_back(std::uint8_t byte) {
        resize(size_ + 1);
        data_[size_ - 1] = byte;
    }

    std::uint8_t* data() noexcept { return data_; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }

    /// Gives the block up; the buffer is empty afterwards.
    [[nodiscard]] Released release() && noexcept;

  private:
    /// At least doubles, so appends cost amortised constant time; rare, so
    /// kept out of the appends' inlined path.
    [[gnu::cold, gnu::noinline]] void grow_to(std::size_t size);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace luskoxr_native
