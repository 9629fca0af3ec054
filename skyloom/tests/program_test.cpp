// Starts the built program as the user interface does, with the settings
// folder in a temporary XDG_CONFIG_HOME, and reads what it printed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Everything the shell command prints, standard error included.
std::string run_shell(const std::string& command) {
    const std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
    EXPECT_NE(child, nullptr);
    std::string seen;
    char buffer[512];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, child.get())) {
        seen.append(buffer, n);
    }
    return seen;
}

class Program : public ::testing::Test {
  protected:
    fs::path storage() const { return temp_.path() / "lusko_xr" / "storage"; }
    std::string environment() const {
        return fmt::format("XDG_CONFIG_HOME='{}' XDG_RUNTIME_DIR='{}'", temp_.path().string(),
                           temp_.path().string());
    }

    test_support::TempFolder temp_;
};

TEST_F(Program, StartsFromItsCommandLineAndCreatesItsSettings) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the X fixture (tools/xvfb-monitors)";
    // The program runs until it is told to end: stop it once its last store
    // (the hotkeys, loaded by the last plugin) is on disk.
    const std::string last = (storage() / "global_keybindings.json").string();
    const std::string output = run_shell(fmt::format(
        "{} '{}' ignored --json '{{\"initial_rendering_monitors\":[],\"ar_device\":null}}' "
        "2>&1 & pid=$!; "
        "i=0; while [ ! -s '{}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
        "sleep 0.5; kill -TERM $pid; wait $pid; echo \"ended by $?\"",
        environment(), SKYLOOM_PROGRAM, last));
    EXPECT_NE(output.find("Parsed CLI Args: CliArgs { monitor: None, ar_device: None, "
                          "fixed_row_column: None, initial_rendering_monitors: [], "
                          "skyloom_display_setup: None }\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Starting Skyloom"), std::string::npos) << output;
    EXPECT_NE(output.find("ended by 143"), std::string::npos) << output;
    for (const char* name :
         {"app_settings", "skyloom_display_setups", "skyloom_keybindings", "global_keybindings"}) {
        EXPECT_TRUE(fs::is_regular_file(storage() / (std::string(name) + ".json"))) << name;
    }
    EXPECT_EQ(test_support::read_file(storage() / "app_settings.json"),
              "{\n  \"menu_position\": [\n    50.0,\n    50.0\n  ]\n}");
}

TEST_F(Program, WithoutADisplayReportsTheMissingGpuAfterLoadingItsSettings) {
    const std::string output = run_shell(fmt::format(
        "env -u DISPLAY -u WAYLAND_DISPLAY {} '{}' --json '{{\"initial_rendering_monitors\":[' "
        "2>&1; echo \"exit $?\"",
        environment(), SKYLOOM_PROGRAM));
    EXPECT_NE(output.find("Failed to parse CLI Args: EOF while parsing a list at line 1 column 31"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Unable to find a GPU! Make sure you have installed required drivers!"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("exit 0"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_regular_file(storage() / "app_settings.json"));
    EXPECT_TRUE(fs::is_regular_file(storage() / "skyloom_display_setups.json"));
}

TEST_F(Program, ASettingsFileThatCannotBeRebuiltEndsItBeforeAnyWindow) {
    // A folder in the file's place, with something inside: it can be neither
    // read nor deleted.
    fs::create_directories(storage() / "app_settings.json" / "kept");
    const std::string output =
        run_shell(fmt::format("{} '{}' 2>&1; echo \"exit $?\"", environment(), SKYLOOM_PROGRAM));
    EXPECT_NE(output.find("failed to initialize persistent data"), std::string::npos) << output;
    EXPECT_NE(output.find("exit 1\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unable to find a GPU"), std::string::npos) << output;
}

}  // namespace
