// Starts the built program as the user interface does, with the settings
// folder in a temporary XDG_CONFIG_HOME, and reads what it printed.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far above what a run takes on a busy machine; a hang still fails before
// CTest's bound.
constexpr auto kRunLimit = 60s;

class Program : public ::testing::Test {
  protected:
    fs::path storage() const { return temp_.path() / "lusko_xr" / "storage"; }

    /// The program with these arguments, its output (standard error
    /// included) in a file; the environment's changes come after its folders.
    test_support::ChildProcess start(std::vector<std::string> args,
                                     std::vector<platform::EnvironmentChange> changes = {}) {
        args.insert(args.begin(), SKYLOOM_PROGRAM);
        changes.insert(changes.begin(), {{"XDG_CONFIG_HOME", temp_.path().string()},
                                         {"XDG_RUNTIME_DIR", temp_.path().string()}});
        auto run = test_support::ChildProcess::spawn(
            {.argv = std::move(args), .environment = std::move(changes)});
        EXPECT_TRUE(run) << run.error();
        return std::move(run.value());
    }

    test_support::TempFolder temp_;
};

TEST_F(Program, StartsFromItsCommandLineAndCreatesItsSettings) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the X fixture (tools/xvfb-monitors)";
    auto run = start({"ignored", "--json", R"({"initial_rendering_monitors":[],"ar_device":null})"});
    // The program runs until it is told to end: stop it once its last store
    // (the hotkeys, loaded by the last plugin) is on disk.
    const fs::path last = storage() / "global_keybindings.json";
    for (int i = 0; i < 600 && test_support::read_file(last).empty(); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(500ms);
    run.signal(SIGTERM);
    const std::optional<int> ended = run.wait_for_exit(kRunLimit);
    const std::string output = run.output();
    EXPECT_NE(output.find("Parsed CLI Args: CliArgs { monitor: None, ar_device: None, "
                          "fixed_row_column: None, initial_rendering_monitors: [], "
                          "skyloom_display_setup: None }\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Starting Skyloom"), std::string::npos) << output;
    EXPECT_EQ(ended, 128 + SIGTERM) << output;
    for (const char* name :
         {"app_settings", "skyloom_display_setups", "skyloom_keybindings", "global_keybindings"}) {
        EXPECT_TRUE(fs::is_regular_file(storage() / (std::string(name) + ".json"))) << name;
    }
    EXPECT_EQ(test_support::read_file(storage() / "app_settings.json"),
              "{\n  \"menu_position\": [\n    50.0,\n    50.0\n  ]\n}");
}

TEST_F(Program, WithoutADisplayReportsTheMissingGpuAfterLoadingItsSettings) {
    auto run = start({"--json", R"({"initial_rendering_monitors":[)"},
                     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    const std::optional<int> ended = run.wait_for_exit(kRunLimit);
    const std::string output = run.output();
    EXPECT_NE(output.find("Failed to parse CLI Args: EOF while parsing a list at line 1 column 31"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Unable to find a GPU! Make sure you have installed required drivers!"),
              std::string::npos)
        << output;
    ASSERT_TRUE(ended) << output;
    EXPECT_NE(*ended, 0) << output;
    EXPECT_TRUE(fs::is_regular_file(storage() / "app_settings.json"));
    EXPECT_TRUE(fs::is_regular_file(storage() / "skyloom_display_setups.json"));
}

TEST_F(Program, ASettingsFileThatCannotBeRebuiltEndsItBeforeAnyWindow) {
    // A folder in the file's place, with something inside: it can be neither
    // read nor deleted.
    fs::create_directories(storage() / "app_settings.json" / "kept");
    auto run = start({});
    const std::optional<int> ended = run.wait_for_exit(kRunLimit);
    const std::string output = run.output();
    EXPECT_NE(output.find("failed to initialize persistent data"), std::string::npos) << output;
    EXPECT_EQ(ended, 1) << output;
    EXPECT_EQ(output.find("Unable to find a GPU"), std::string::npos) << output;
}

}  // namespace
