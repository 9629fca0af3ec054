/*
 * Lends a fixed set of buffers, each to one borrower at a time, through leases that give their
 * buffer back when destroyed or assigned over. An atomic flag per buffer marks it as lent; lending
 * claims the first free one and returns nothing, without waiting, when all are out. Each lease
 * shares ownership of the pool, so the pool outlives its leases.
 */
#include "platform/frame_buffer_pool.hpp"

#include <cassert>
#include <utility>

namespace platform {

BufferLease::BufferLease(std::shared_ptr<FrameBufferPool> pool, std::size_t index)
    : pool_(std::move(pool)), index_(index) {}

// Moving pool_ leaves the other lease's pointer null, which tells its destructor that it has
// nothing to give back.
BufferLease::BufferLease(BufferLease&& other) noexcept
    : pool_(std::move(other.pool_)), index_(other.index_) {}

BufferLease& BufferLease::operator=(BufferLease&& other) noexcept {
    if (this != &other) {
        if (pool_) {
            pool_->give_back(index_);
        }
        pool_ = std::move(other.pool_);
        index_ = other.index_;
    }
    return *this;
}

BufferLease::~BufferLease() {
    if (pool_) {
        pool_->give_back(index_);
    }
}

std::span<std::uint8_t> BufferLease::bytes() const {
    assert(pool_ && "a moved-from lease holds no buffer");
    return pool_->buffers_[index_]->bytes();
}

FrameBufferPool::FrameBufferPool(std::vector<std::unique_ptr<BufferMemory>> buffers)
    : buffers_(std::move(buffers)), lent_(new std::atomic<bool>[buffers_.size()]) {
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        lent_[i].store(false, std::memory_order_relaxed);
    }
}

std::shared_ptr<FrameBufferPool> FrameBufferPool::create(
    std::vector<std::unique_ptr<BufferMemory>> buffers) {
    return std::make_shared<FrameBufferPool>(std::move(buffers));
}

std::optional<BufferLease> FrameBufferPool::try_lend() {
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        bool expected = false;
        // Acquire: the bytes a borrower wrote before giving the buffer back
        // are done with before the next borrower writes.
        if (lent_[i].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            // shared_from_this() needs a pool owned by a shared_ptr, which is how create() makes
            // it.
            return BufferLease(shared_from_this(), i);
        }
    }
    return std::nullopt;
}

// A snapshot: other threads may lend or give back while the flags are counted.
std::size_t FrameBufferPool::lent() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        count += lent_[i].load(std::memory_order_relaxed) ? 1u : 0u;
    }
    return count;
}

std::size_t FrameBufferPool::buffer_size() const {
    return buffers_.empty() ? 0 : buffers_.front()->bytes().size();
}

void FrameBufferPool::give_back(std::size_t index) {
    // Pairs with the acquire in try_lend().
    lent_[index].store(false, std::memory_order_release);
}

}  // namespace platform
