#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {

/// Memory of one pool buffer (a shared-memory segment, a heap block); freed
/// by its destructor.
class BufferMemory {
  public:
    virtual ~BufferMemory() = default;
    virtual std::span<std::uint8_t> bytes() = 0;
};

/// A heap block, for back ends without shared memory.
class HeapBufferMemory final : public BufferMemory {
  public:
    explicit HeapBufferMemory(std::size_t size) : bytes_(size) {}
    std::span<std::uint8_t> bytes() override { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

class FrameBufferPool;

/// One buffer lent out of a pool; it goes back when the lease is destroyed,
/// on whichever thread that happens. The pool stays alive while a lease does.
class BufferLease {
  public:
    BufferLease(BufferLease&& other) noexcept;
    BufferLease& operator=(BufferLease&& other) noexcept;
    BufferLease(const BufferLease&) = delete;
    BufferLease& operator=(const BufferLease&) = delete;
    ~BufferLease();

    std::span<std::uint8_t> bytes() const;
    /// The buffer's place in its pool, 0 to size() - 1.
    std::size_t index() const { return index_; }

  private:
    friend class FrameBufferPool;
    BufferLease(std::shared_ptr<FrameBufferPool> pool, std::size_t index);

    std::shared_ptr<FrameBufferPool> pool_;
    std::size_t index_ = 0;
};

/// A fixed set of buffers that frames are read into and handed over without
/// a copy. Lending and giving back take no lock and allocate nothing.
/// Thread-safe.
class FrameBufferPool : public std::enable_shared_from_this<FrameBufferPool> {
  public:
    [[nodiscard]] static std::shared_ptr<FrameBufferPool> create(
        std::vector<std::unique_ptr<BufferMemory>> buffers);

    /// A free buffer, or nullopt while every buffer is lent out.
    [[nodiscard]] std::optional<BufferLease> try_lend();
    std::size_t lent() const;
    std::size_t size() const { return buffers_.size(); }
    /// The first buffer's size in bytes (0 for an empty pool).
    std::size_t buffer_size() const;

    explicit FrameBufferPool(std::vector<std::unique_ptr<BufferMemory>> buffers);

  private:
    friend class BufferLease;
    void give_back(std::size_t index);

    std::vector<std::unique_ptr<BufferMemory>> buffers_;
    std::unique_ptr<std::atomic<bool>[]> lent_;
};

}  // namespace platform
