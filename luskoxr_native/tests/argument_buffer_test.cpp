/*
 * Resizes malloc'd buffers the way a caller would and checks both the bytes and who owns them.
 * After a success the old pointer is spent and the returned one must be freed; after a failure the
 * result is null and the old buffer still belongs to the caller.
 */
#include "api/runtime/argument_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace luskoxr_native {
namespace {

// Takes the place of realloc and, like a realloc that fails, leaves the block alone.
void* no_memory(void* /*block*/, std::size_t /*size*/) {
    return nullptr;
}

std::vector<std::uint8_t> bytes_of(const std::uint8_t* buffer, std::size_t length) {
    return {buffer, buffer + length};
}

TEST(ArgumentBuffer, GrowsZeroedAndShrinksKeepingThePrefix) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(4));
    std::memcpy(buffer, "\x01\x02\x03\x04", 4);
    buffer = resize_argument_buffer(buffer, 4, 8);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes_of(buffer, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    buffer = resize_argument_buffer(buffer, 8, 2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes_of(buffer, 2), (std::vector<std::uint8_t>{1, 2}));
    std::free(buffer);

    // Null with length 0 acts as a first allocation, zeroed throughout.
    auto* fresh = resize_argument_buffer(nullptr, 0, 3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(bytes_of(fresh, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    std::free(fresh);
}

TEST(ArgumentBuffer, WhenMemoryRunsOutTheCallersBufferStaysAsItWas) {
    // One length shrinks and one grows, so both ways are seen to fail.
    for (const std::int32_t new_length : {2, 64}) {
        SCOPED_TRACE(new_length);
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(4));
        std::memcpy(buffer, "\x01\x02\x03\x04", 4);
        // The result is not assigned to `buffer`, which would lose the block.
        EXPECT_EQ(resize_argument_buffer(buffer, 4, new_length, &no_memory), nullptr);
        // Still valid and whole: the sanitizer build would see a use after
        // free here, and a leak had it been dropped.
        EXPECT_EQ(bytes_of(buffer, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
        std::free(buffer);
    }
    EXPECT_EQ(resize_argument_buffer(nullptr, 0, 8, &no_memory), nullptr);
}

}  // namespace
}  // namespace luskoxr_native
