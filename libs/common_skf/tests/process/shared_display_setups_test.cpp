// The display setups file edited by two processes at once, as the workspace
// and the user interface's library edit it: this test program and
// display_setup_editor (COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM).

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_logs.hpp"
#include "common_skf/display_setups.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"

namespace common_skf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both limits are far above the normal run time: the adder pauses 2 ms after each of its 200
// saves, which is 0.4 s plus the saves themselves.
constexpr auto kStopWait = 10s;
constexpr auto kExitWait = 30s;

/// A run of display_setup_editor on the settings in `home`, its standard
/// output in a file there.
tl::expected<test_support::ChildProcess, std::string> start_editor(const fs::path& home,
                                                                   std::vector<std::string> args) {
    // The name is taken from the mode, so "add" writes to editor-add.out. It must be read before
    // the insert below, which moves the mode away from the front; `args` must not be empty.
    const fs::path output = home / ("editor-" + args.front() + ".out");
    // The editor reads the settings folder as its first argument and the mode as its second, so
    // both go in front of the caller's list.
    args.insert(args.begin(), {COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM, home.string()});
    return test_support::ChildProcess::spawn({.argv = std::move(args),
                                              .output = output,
                                              .standard_error = platform::StandardError::Inherited});
}

class SharedDisplaySetups : public ::testing::Test {
  protected:
    // Loads the file anew on each call, so a second store shows what is on disk and not what
    // another store holds in memory.
    DisplaySetupStore open() { return load_display_setups(folders_); }
    std::set<std::string> names_in_file() {
        std::set<std::string> names;
        // Kept in a local because the loop walks the map inside the store, which must outlive the
        // loop.
        const auto store = open();
        for (const auto& [name, placements] : store.value().setups) {
            names.insert(name);
        }
        return names;
    }

    test_support::TempFolder temp_;
    // Declared after `temp_`, whose path its initializer reads.
    platform::AppDataFolders folders_{
        platform::fake::fake_environment({{"XDG_CONFIG_HOME", temp_.path().string()}})};
};

// Builds the same names as the editor: prefix "new-" and count 3 give new-0, new-1 and new-2.
std::set<std::string> numbered(std::string_view prefix, int count) {
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.insert(std::string(prefix) + std::to_string(i));
    }
    return names;
}

// One process removes 200 names while the other adds 200. Had either saved from an outdated copy,
// a removed name would return or an added one would be lost, so the final set must match exactly.
TEST_F(SharedDisplaySetups, AddsAndRemovesFromTwoProcessesAreAllKept) {
    constexpr int kEdits = 200;
    auto store = open();
    ASSERT_TRUE(store.update([&](SkyloomDisplaySetup& record) {
        for (const auto& name : numbered("old-", kEdits)) {
            record.setups[name] = {};
        }
    }));
    const fs::path go = temp_.path() / "go";
    auto adder = start_editor(temp_.path(), {"add", std::to_string(kEdits), go.string()});
    ASSERT_TRUE(adder) << adder.error();
    // Releases the adder, which polls for this file, so its edits overlap the loop below instead
    // of starting whenever the process is ready.
    test_support::write_file(go, "");

    int failed = 0;
    for (int i = 0; i < kEdits; ++i) {
        const std::string name = "old-" + std::to_string(i);
        // Failures are counted rather than asserted, so the loop finishes and the adder is still
        // waited for.
        failed += store.reload_and_update(
                      [&](SkyloomDisplaySetup& record) { record.setups.erase(name); })
                      ? 0
                      : 1;
        std::this_thread::sleep_for(2ms);
    }
    // The file is complete only after the adder has exited; exit code 0 also means that none of
    // its saves failed.
    EXPECT_EQ(adder->wait_for_exit(kExitWait), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(names_in_file(), numbered("new-", kEdits));
}

TEST_F(SharedDisplaySetups, AnEditorStoppedInsideItsEditHoldsTheOtherOnlyForTheBound) {
    auto store = open();
    auto stopped = start_editor(temp_.path(), {"stop-inside-an-edit"});
    ASSERT_TRUE(stopped) << stopped.error();
    // The editor stops itself inside its edit callback, so from here on its edit is begun but not
    // saved.
    ASSERT_TRUE(stopped->wait_for_stop(kStopWait));
    ASSERT_EQ(stopped->output(), "editing\n");

    CapturedLogs logs;
    const auto before = std::chrono::steady_clock::now();
    auto saved = store.reload_and_update(
        [](SkyloomDisplaySetup& record) { record.setups["waited"] = {}; });
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StorageError::Kind::Filesystem);
    // The lower bound shows that the save really waited for the other edit; the extra second above
    // leaves room for a slow machine.
    EXPECT_GE(waited, kRecordLockWait);
    EXPECT_LT(waited, kRecordLockWait + 1s);
    // As a failed save: logged, the change kept in memory only.
    EXPECT_EQ(store.value().setups.count("waited"), 1U);
    ASSERT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].target, "common_skf");

    // Lets the editor's callback return, after which its own edit is saved and it exits.
    stopped->signal(SIGCONT);
    EXPECT_EQ(stopped->wait_for_exit(kExitWait), 0);
    EXPECT_EQ(names_in_file(), std::set<std::string>{"stopped"});
    // The next edit starts from the file, which never held the failed one.
    ASSERT_TRUE(store.reload_and_update(
        [](SkyloomDisplaySetup& record) { record.setups["after"] = {}; }));
    EXPECT_EQ(names_in_file(), (std::set<std::string>{"after", "stopped"}));
}

}  // namespace
}  // namespace common_skf
