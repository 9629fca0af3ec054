/*
 * Checks that `remove_monitors_with_id` edits the list in place, dropping each monitor with the
 * given id and leaving the others in order.
 */
#include "driver_ipc/monitor_list.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace driver_ipc {
namespace {

std::vector<Monitor> with_ids(const std::vector<std::uint32_t>& ids) {
    std::vector<Monitor> list;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Names tell apart monitors that share an id.
        list.push_back({ids[i], std::to_string(i), true, {}});
    }
    return list;
}

TEST(RemoveMonitorsWithId, RemovesEveryMatchAndKeepsTheRestInOrder) {
    const struct {
        std::vector<std::uint32_t> ids;
        std::uint32_t removed;
        std::vector<std::string> names_left;
    } cases[] = {
        {{2, 3, 2, 5}, 2, {"1", "3"}},
        {{2, 3}, 9, {"0", "1"}},
        {{}, 2, {}},
        {{0, 0}, 0, {}},
    };
    for (const auto& c : cases) {
        auto list = with_ids(c.ids);
        remove_monitors_with_id(list, c.removed);
        std::vector<std::string> names;
        for (const auto& m : list) {
            names.push_back(*m.name);
        }
        EXPECT_EQ(names, c.names_left);
    }
}

}  // namespace
}  // namespace driver_ipc
