// The display setups file edited by two processes at once, as the workspace
// and the user interface's library edit it: this test program and
// display_setup_editor (COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/captured_logs.hpp"
#include "common_skf/display_setups.hpp"
#include "platform/fake/fake_environment.hpp"
#include "test_support/temp_folder.hpp"

extern char** environ;

namespace common_skf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;

/// A run of display_setup_editor, its output in a file; killed if still
/// there when dropped.
class Editor {
  public:
    Editor(const fs::path& home, std::vector<std::string> args)
        : output_(home / ("editor-" + args.front() + ".out")) {
        args.insert(args.begin(), home.string());
        args.insert(args.begin(), COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int failed = posix_spawn(&pid_, COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM, &actions,
                                       nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << COMMON_SKF_DISPLAY_SETUP_EDITOR_PROGRAM;
        }
    }
    ~Editor() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    /// Waits until the editor has stopped itself; false after 10 s.
    bool wait_stopped() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
            if (got == pid_ && WIFSTOPPED(status)) {
                return true;
            }
            if (got == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void resume() { ::kill(pid_, SIGCONT); }
    /// The exit status; none when it did not end within 30 s.
    std::optional<int> wait_exit() {
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    std::string output() const { return read_file(output_); }

  private:
    fs::path output_;
    pid_t pid_ = -1;
};

class SharedDisplaySetups : public ::testing::Test {
  protected:
    DisplaySetupStore open() { return load_display_setups(folders_); }
    std::set<std::string> names_in_file() {
        std::set<std::string> names;
        const auto store = open();
        for (const auto& [name, placements] : store.value().setups) {
            names.insert(name);
        }
        return names;
    }

    test_support::TempFolder temp_;
    platform::AppDataFolders folders_{
        platform::fake::fake_environment({{"XDG_CONFIG_HOME", temp_.path().string()}})};
};

std::set<std::string> numbered(std::string_view prefix, int count) {
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.insert(std::string(prefix) + std::to_string(i));
    }
    return names;
}

TEST_F(SharedDisplaySetups, AddsAndRemovesFromTwoProcessesAreAllKept) {
    constexpr int kEdits = 200;
    auto store = open();
    ASSERT_TRUE(store.update([&](SkyloomDisplaySetup& record) {
        for (const auto& name : numbered("old-", kEdits)) {
            record.setups[name] = {};
        }
    }));
    const fs::path go = temp_.path() / "go";
    Editor adder(temp_.path(), {"add", std::to_string(kEdits), go.string()});
    test_support::write_file(go, "");

    int failed = 0;
    for (int i = 0; i < kEdits; ++i) {
        const std::string name = "old-" + std::to_string(i);
        failed += store.reload_and_update(
                      [&](SkyloomDisplaySetup& record) { record.setups.erase(name); })
                      ? 0
                      : 1;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(adder.wait_exit(), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(names_in_file(), numbered("new-", kEdits));
}

TEST_F(SharedDisplaySetups, AnEditorStoppedInsideItsEditHoldsTheOtherOnlyForTheBound) {
    auto store = open();
    Editor stopped(temp_.path(), {"stop-inside-an-edit"});
    ASSERT_TRUE(stopped.wait_stopped());
    ASSERT_EQ(stopped.output(), "editing\n");

    CapturedLogs logs;
    const auto before = std::chrono::steady_clock::now();
    auto saved = store.reload_and_update(
        [](SkyloomDisplaySetup& record) { record.setups["waited"] = {}; });
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StorageError::Kind::Filesystem);
    EXPECT_GE(waited, kRecordLockWait);
    EXPECT_LT(waited, kRecordLockWait + 1s);
    // As a failed save: logged, the change kept in memory only.
    EXPECT_EQ(store.value().setups.count("waited"), 1U);
    ASSERT_EQ(logs.records().size(), 1U);
    EXPECT_EQ(logs.records()[0].target, "common_skf");

    stopped.resume();
    EXPECT_EQ(stopped.wait_exit(), 0);
    EXPECT_EQ(names_in_file(), std::set<std::string>{"stopped"});
    // The next edit starts from the file, which never held the failed one.
    ASSERT_TRUE(store.reload_and_update(
        [](SkyloomDisplaySetup& record) { record.setups["after"] = {}; }));
    EXPECT_EQ(names_in_file(), (std::set<std::string>{"after", "stopped"}));
}

}  // namespace
}  // namespace common_skf
