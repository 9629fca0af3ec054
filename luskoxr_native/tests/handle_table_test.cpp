/*
 * Checks the rules of a table that hands out numeric ids for shared objects. An insert gives an
 * entry one reference, retain and release move the count, and lookup gives the caller a share of
 * its own. The tests then stress two harder cases: a destructor that calls back into its table,
 * and several threads using one table together.
 */
#include "api/runtime/handle_table.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace luskoxr_native {
namespace {

// Counts destructions through a pointer, so a test can see when an object really dies; left null,
// it counts nothing.
struct Service {
    std::atomic<int>* destroyed = nullptr;
    ~Service() {
        if (destroyed != nullptr) {
            ++*destroyed;
        }
    }
};

TEST(HandleTable, IdsCountFromOnePerTable) {
    HandleTable<Service> sockets("SocketService");
    HandleTable<Service> glasses("GlassesService");
    EXPECT_EQ(sockets.insert(std::make_shared<Service>()), 1U);
    EXPECT_EQ(sockets.insert(std::make_shared<Service>()), 2U);
    EXPECT_EQ(glasses.insert(std::make_shared<Service>()), 1U);
    EXPECT_EQ(sockets.insert(std::make_shared<Service>()), 3U);
}

TEST(HandleTable, AnEntryRetiresWhenItsLastReferenceGoes) {
    std::atomic<int> destroyed = 0;
    HandleTable<Service> table("SocketService");
    const auto id = table.insert(std::make_shared<Service>(&destroyed));
    // The insert holds the first reference and this retain adds a second, so the first release
    // below leaves the entry in place and the second removes it.
    ASSERT_TRUE(table.retain(id));
    ASSERT_TRUE(table.release(id));
    EXPECT_TRUE(table.lookup(id));
    ASSERT_TRUE(table.release(id));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(table.lookup(id).error(), "no SocketService with handle id 1");

    // A retired id and one never issued (7) are both refused with false.
    EXPECT_FALSE(table.retain(id));
    EXPECT_FALSE(table.release(id));
    EXPECT_FALSE(table.release(7));
    EXPECT_EQ(table.insert(std::make_shared<Service>()), 2U) << "ids are never reused";
}

TEST(HandleTable, ACallsShareOutlivesTheRetiredEntry) {
    std::atomic<int> destroyed = 0;
    HandleTable<Service> table("VirtualDisplay");
    const auto id = table.insert(std::make_shared<Service>(&destroyed));
    // The result holds a shared pointer, so the object has two owners until the release drops the
    // table's one. Destruction then waits for the reset below.
    auto share = table.lookup(id);
    ASSERT_TRUE(share);
    ASSERT_TRUE(table.release(id));
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(table.lookup(id));
    share->reset();
    EXPECT_EQ(destroyed, 1);
}

// A destructor that reaches its own table, as a service that ends a stream
// whose item makes a new handle.
struct Reentrant {
    HandleTable<Reentrant>* table = nullptr;
    ~Reentrant() {
        if (table != nullptr) {
            // The inner object's table stays null, so its own destructor does nothing and the
            // nesting ends after one level.
            const auto id = table->insert(std::make_shared<Reentrant>());
            EXPECT_TRUE(table->release(id));
        }
    }
};

TEST(HandleTable, ADestructorMayUseItsOwnTable) {
    HandleTable<Reentrant> table("Quat");
    auto object = std::make_shared<Reentrant>();
    object->table = &table;
    const auto id = table.insert(std::move(object));
    // The outer destructor runs inside this call and enters the table again; a table that
    // destroyed the object while holding a non-recursive lock would hang here.
    ASSERT_TRUE(table.release(id));
    // The outer object took id 1 and the one made in its destructor took 2, so the next is 3.
    EXPECT_EQ(table.insert(std::make_shared<Reentrant>()), 3U);
}

TEST(HandleTable, ConcurrentUseGivesDistinctIds) {
    HandleTable<Service> table("ArBridgeService");
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    // Sized before the threads start, so the reference each thread keeps to its own vector stays
    // valid and needs no lock.
    std::vector<std::vector<std::uint64_t>> ids(kThreads);
    {
        // The closing brace joins the threads, so the ids are read only after the last write.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&table, &mine = ids[static_cast<std::size_t>(t)]] {
                for (int i = 0; i < kEach; ++i) {
                    const auto id = table.insert(std::make_shared<Service>());
                    EXPECT_TRUE(table.retain(id));
                    EXPECT_TRUE(table.lookup(id));
                    EXPECT_TRUE(table.release(id));
                    mine.push_back(id);
                }
            });
        }
    }
    std::set<std::uint64_t> all;
    for (const auto& mine : ids) {
        all.insert(mine.begin(), mine.end());
    }
    // 8 threads with 200 inserts each make 1600 ids. A set of that size has no duplicates, and a
    // range from 1 to 1600 then leaves no gaps.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1U);
    EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kEach));
}

}  // namespace
}  // namespace luskoxr_native
