/*
 * Runs add, remove, list and driver-check commands against a scripted fake driver and compares the
 * replies, the frames the driver received and the printed lines. Commands go from the test thread
 * to a worker thread, which connects when a command needs it and takes its first list from the
 * driver's State reply. The fake is declared first, then the worker, then the client: destruction
 * runs backwards, so the client's reference is gone before TestWorker joins its thread, which
 * would otherwise wait forever.
 */
#include "virtual_display/monitor_operations.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_worker.hpp"

namespace virtual_display {
namespace {

using namespace test;

const std::string kNoDriver =
    "Failed to connect to driver Failed to connect to driver: Failed to open pipe: No such file or "
    "directory (os error 2)";
const std::string kBrokenPipe =
    "Failed to notify monitor: Failed to send message: Broken pipe (os error 32)";

// Doubled braces are fmt's escape for single ones. The entries go in as they are, so they must
// already be JSON; none at all gives {"Notify":[]}.
std::string notify(const std::vector<std::string>& monitors) {
    return fmt::format(R"({{"Notify":[{}]}})", fmt::join(monitors, ","));
}

using MonitorOperationsTest = VirtualDisplayTest;

// {2, 3, 5} has its first gap at 4, and {0, 1} gives 2 because ids below two are not handed out.
// {5, 2, 4, 3} gives 6, so the order of the list does not matter.
TEST_F(MonitorOperationsTest, ANewMonitorTakesTheSmallestIdOfAtLeastTwoThatIsFree) {
    const struct {
        std::vector<std::uint32_t> listed;
        std::uint32_t expected;
    } cases[] = {{{}, 2}, {{2, 3, 5}, 4}, {{3, 4}, 2}, {{0, 1}, 2}, {{5, 2, 4, 3}, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.listed));
        auto fake = driver({answering(c.listed)});
        TestWorker worker(endpoint());
        const auto client = worker.client();
        EXPECT_EQ(run(client->add_virtual_display({.width = 640, .height = 480, .refresh_rate = 60,
                                                   .name = "new"})),
                  c.expected);
        // The new monitor goes to the end: {3, 4} becomes {3, 4, 2}, unsorted.
        auto ids = c.listed;
        ids.push_back(c.expected);
        EXPECT_EQ(run(client->get_virtual_display_ids()), ids);
    }
}

// Each Notify repeats the driver's own monitor 7 and the earlier additions in list order. The
// spare fields leave no trace in the JSON, and an empty request becomes a mode of zeros.
TEST_F(MonitorOperationsTest, EveryAddTellsTheDriverTheWholeListAsItWasAskedFor) {
    auto fake = driver({{DriverStep::await_frame(),
                         DriverStep::send(R"({"State":[)" + monitor_json(7, "Seven") + "]}\x04")}});
    TestWorker worker(endpoint());
    const auto client = worker.client();
    EXPECT_EQ(run(client->add_virtual_display({.width = 1920,
                                               .height = 1080,
                                               .spare_number = 99,
                                               .spare_flag = true,
                                               .refresh_rate = 60,
                                               .name = "A"})),
              2U);
    EXPECT_EQ(run(client->add_virtual_display({})), 3U);
    // The reply may arrive before the fake has recorded the frame, hence the wait. Three frames
    // are the State request and two Notifies.
    ASSERT_TRUE(eventually([&] { return fake->frames(0).size() == 3; }));
    const std::string seven = monitor_json(7, "Seven");
    const std::string a = monitor_json(2, "A", 1920, 1080, 60);
    const std::string unnamed = monitor_json(3, "", 0, 0, 0);
    EXPECT_EQ(fake->frames(0),
              (std::vector<std::string>{kStateRequest, notify({seven, a}),
                                        notify({seven, a, unnamed})}));
    EXPECT_EQ(lines_.out(), (std::vector<std::string>{kConnecting, kConnected, "Monitor added.",
                                                      kAlreadyConnected, "Monitor added."}));
}

// Id 9 matches nothing, yet the full list is sent; id 5 drops both of its monitors in one Notify;
// clearing an empty list sends it again. Listing sends no frame, so five frames are one State
// request and four Notifies.
TEST_F(MonitorOperationsTest, RemovalsTakeEveryMonitorWithTheIdAndAlwaysTellTheDriver) {
    auto fake = driver({{DriverStep::await_frame(),
                         DriverStep::send(R"({"State":[)" + monitor_json(5, "a") + "," +
                                          monitor_json(5, "b") + "," + monitor_json(7, "c") +
                                          "]}\x04")}});
    TestWorker worker(endpoint());
    const auto client = worker.client();
    run(client->remove_virtual_display(9));
    run(client->remove_virtual_display(5));
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{7});
    run(client->remove_all_virtual_displays());
    run(client->remove_all_virtual_displays());
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{});
    ASSERT_TRUE(eventually([&] { return fake->frames(0).size() == 5; }));
    const std::string five_a = monitor_json(5, "a");
    const std::string five_b = monitor_json(5, "b");
    const std::string seven = monitor_json(7, "c");
    EXPECT_EQ(fake->frames(0),
              (std::vector<std::string>{kStateRequest, notify({five_a, five_b, seven}),
                                        notify({seven}), notify({}), notify({})}));
    EXPECT_EQ(fake->frames(0)[3], R"({"Notify":[]})");
}

// With no fake there is no pipe to open. A failed connection is not remembered: each of the five
// commands tries again and prints both lines, ten in all.
TEST_F(MonitorOperationsTest, WithoutADriverEveryCommandTriesAgainAndGivesItsEmptyValue) {
    TestWorker worker(endpoint());
    const auto client = worker.client();
    EXPECT_FALSE(run(client->check_driver_installed()));
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{});
    EXPECT_EQ(run(client->add_virtual_display({.width = 1, .height = 1, .name = "x"})),
              std::nullopt);
    run(client->remove_virtual_display(2));
    run(client->remove_all_virtual_displays());
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        expected.insert(expected.end(), {kConnecting, kNoDriver});
    }
    EXPECT_EQ(lines_.out(), expected);
    EXPECT_TRUE(lines_.err().empty());
}

// The add stores monitor 3 before its Notify fails, so the caller gets nullopt although the list
// then reads {2, 3}. The removal of 2 also holds despite the broken pipe. One connection serves
// all six commands, and the driver still counts as installed.
TEST_F(MonitorOperationsTest, AfterTheDriverWentTheClientStaysAndKeepsWhatNoNotifyCarried) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(state_with_ids({2})),
                         DriverStep::close()}});
    TestWorker worker(endpoint());
    const auto client = worker.client();
    EXPECT_TRUE(run(client->check_driver_installed()));
    // Without this wait the add could write before the driver has closed, and might succeed.
    ASSERT_TRUE(eventually([&] { return fake->script_done(0); }));
    EXPECT_EQ(run(client->add_virtual_display({.width = 800, .height = 600, .name = "late"})),
              std::nullopt);
    EXPECT_EQ(run(client->get_virtual_display_ids()), (std::vector<std::uint32_t>{2, 3}));
    run(client->remove_virtual_display(2));
    EXPECT_EQ(run(client->get_virtual_display_ids()), (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(run(client->check_driver_installed()));
    EXPECT_EQ(lines_.out(),
              (std::vector<std::string>{kConnecting, kConnected, kAlreadyConnected, kBrokenPipe,
                                        kAlreadyConnected, kAlreadyConnected, kBrokenPipe,
                                        kAlreadyConnected, kAlreadyConnected}));
    EXPECT_EQ(fake->connections(), 1U);
}

TEST_F(MonitorOperationsTest, TheDriversChangesLeaveTheListAlone) {
    auto fake = driver({{DriverStep::await_frame(), DriverStep::send(state_with_ids({2})),
                         DriverStep::await_frame(),
                         DriverStep::send("{\"Changed\":[" + monitor_json(9, "nine") + "]}\x04")}});
    TestWorker worker(endpoint());
    const auto client = worker.client();
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{2});
    run(client->remove_virtual_display(99));  // the Notify that sets off the change
    ASSERT_TRUE(eventually([&] { return fake->script_done(0); }));
    // The change may still be unread at the first query; the second gives it another chance to
    // show up as id 9.
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{2});
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{2});
}

// The first peer check throws during the add, so the caller sees nullopt and the worker prints the
// error. The next command passes the check, and the list {2} shows nothing left over from the
// failed add.
TEST_F(MonitorOperationsTest, AHandlerThatThrowsLosesOnlyItsReply) {
    int peer_checks = 0;
    auto fake = driver({answering({2})});
    TestWorker worker(endpoint([&peer_checks](std::uint32_t) {
        if (++peer_checks == 1) {
            throw std::runtime_error("peer check failed");
        }
        return true;
    }));
    const auto client = worker.client();
    EXPECT_EQ(run(client->add_virtual_display({.name = "x"})), std::nullopt);
    EXPECT_EQ(lines_.err(),
              std::vector<std::string>{"virtual display command failed: peer check failed"});
    EXPECT_TRUE(run(client->check_driver_installed()));
    EXPECT_EQ(run(client->get_virtual_display_ids()), std::vector<std::uint32_t>{2});
}

TEST(NewMonitorId, SkipsEveryListedIdFromTwoUp) {
    const auto with_ids = [](std::vector<std::uint32_t> ids) {
        std::vector<driver_ipc::Monitor> monitors;
        for (const auto id : ids) {
            driver_ipc::Monitor monitor;
            monitor.id = id;
            monitors.push_back(monitor);
        }
        return monitors;
    };
    // The repeated 2 takes up only one id: 2 and 3 are taken, 4 is free.
    EXPECT_EQ(new_monitor_id(with_ids({2, 2, 3})), 4U);
    // Counting on from the highest id would wrap to 0 here; the first gap is 3.
    EXPECT_EQ(new_monitor_id(with_ids({4294967295U, 2})), 3U);
}

}  // namespace
}  // namespace virtual_display
