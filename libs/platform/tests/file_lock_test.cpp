/*
 * Checks a lock held through a file: one holder at a time, a bounded wait for the next one, and
 * release when the holder is dropped. Running out of time and failing to make the file are told
 * apart by their error codes.
 */
#include "platform/file_lock.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, ASecondHolderWaitsForItsBoundAndGetsTheLockOnceItIsFree) {
    test_support::TempFolder temp;
    const auto path = temp.path() / ".record.json.lock";
    // Held in an optional so that the reset below can release the lock in mid-test.
    std::optional<FileLock> first(*FileLock::acquire(path, 0ms));
    EXPECT_TRUE(std::filesystem::exists(path));

    const auto before = std::chrono::steady_clock::now();
    auto second = FileLock::acquire(path, 200ms);
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, std::errc::resource_unavailable_try_again);
    EXPECT_NE(second.error().message.find(path.string()), std::string::npos);
    EXPECT_GE(waited, 200ms);
    // The upper limit leaves one second of slack over the 200 ms bound.
    EXPECT_LT(waited, 1200ms);

    first.reset();
    // A bound of zero is enough here because the lock is already free.
    EXPECT_TRUE(FileLock::acquire(path, 0ms));
    // Never removed: a waiter may hold it open.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileLock, ALockFileThatCannotBeMadeIsTheSystemsError) {
    test_support::TempFolder temp;
    auto lock = FileLock::acquire(temp.path() / "missing" / ".record.json.lock", 1s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace platform
