/*
 * Checks a fixed set of buffers that are lent out and come back when their lease is dropped. A
 * lease can be moved, or handed to a frame that then owns it, and the pool lives as long as
 * something is still lent. The count of lent buffers shows that none is returned twice or lost.
 */
#include "platform/frame_buffer_pool.hpp"

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/captured_frame.hpp"

namespace platform {
namespace {

std::shared_ptr<FrameBufferPool> pool_of(std::size_t count, std::size_t size) {
    std::vector<std::unique_ptr<BufferMemory>> buffers;
    for (std::size_t i = 0; i < count; ++i) {
        buffers.push_back(std::make_unique<HeapBufferMemory>(size));
    }
    return FrameBufferPool::create(std::move(buffers));
}

TEST(FrameBufferPool, LendsEachBufferOnceUntilItComesBack) {
    auto pool = pool_of(3, 16);
    std::vector<BufferLease> held;
    for (int i = 0; i < 3; ++i) {
        auto lease = pool->try_lend();
        ASSERT_TRUE(lease.has_value());
        held.push_back(std::move(*lease));
    }
    EXPECT_FALSE(pool->try_lend().has_value());
    EXPECT_EQ(pool->lent(), 3u);

    // Remembered before the erase: the second buffer is then the only free one, so the next lease
    // must have the same address.
    const auto* second = held[1].bytes().data();
    held.erase(held.begin() + 1);
    auto again = pool->try_lend();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->bytes().data(), second);
}

TEST(FrameBufferPool, AFrameKeepsItsPoolAliveAndReturnsTheBufferOnAnotherThread) {
    auto pool = pool_of(1, 8);
    std::weak_ptr<FrameBufferPool> watched = pool;
    std::optional<CapturedFrame> frame;
    // Two pixels of four bytes make a row of 8 bytes, which fills the buffer exactly.
    frame.emplace(PixelKind::Bgrx, 2, 1, std::move(*pool->try_lend()), 8);
    pool.reset();
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->lent(), 1u);

    // Joining first makes sure the frame, the last thing to hold the pool, is gone before the
    // check.
    std::thread([&] { frame.reset(); }).join();
    EXPECT_TRUE(watched.expired());
}

TEST(FrameBufferPool, AMovedLeaseReturnsItsBufferOnce) {
    auto pool = pool_of(2, 4);
    auto first = std::move(*pool->try_lend());
    auto second = std::move(*pool->try_lend());
    first = std::move(second);  // gives the first buffer back
    EXPECT_EQ(pool->lent(), 1u);
    // The moved-from lease holds nothing, so moving it again must leave the count at one.
    BufferLease third(std::move(first));
    EXPECT_EQ(pool->lent(), 1u);
}

}  // namespace
}  // namespace platform
