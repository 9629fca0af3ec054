#include "platform/linux/pkexec_launcher.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/fake/pkexec_stand_in.hpp"

namespace platform::linux_os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using fake::PkexecStandIn;

/// Warnings from the reaping thread, which may outlive the test's frame.
struct Warnings {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;

    static DiagnosticSink sink(const std::shared_ptr<Warnings>& warnings) {
        return [warnings](std::string_view line) {
            std::lock_guard lock(warnings->mutex);
            warnings->lines.emplace_back(line);
            warnings->changed.notify_all();
        };
    }
    std::optional<std::string> wait_for_line() {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 5s, [this] { return !lines.empty(); })) {
            return std::nullopt;
        }
        return lines.front();
    }
};

/// True once the process is gone, zombies included.
bool reaped_within(int pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fs::exists(fmt::format("/proc/{}", pid))) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> helper_arguments(std::string_view file,
                                          const std::vector<std::string>& parameters) {
    std::vector<std::string> arguments{"--disable-internal-agent", "--keep-cwd", std::string(file)};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    return arguments;
}

TEST(PkexecLauncher, HandsTheSplitParametersToTheHelperAsAVector) {
    struct Case {
        const char* parameters;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(x\\y)", {R"(x\\y)"}},
        {R"("")", {""}},
        {"", {}},
        {" \t ", {}},
        {"'$(touch pwned)' ; rm -rf /", {"'$(touch", "pwned)'", ";", "rm", "-rf", "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        PkexecStandIn stand_in;
        auto launcher = make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});
        ASSERT_TRUE(launcher->launch({"/opt/tool/setup", c.parameters, ""}));
        const auto recorded = stand_in.wait_for_record();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->arguments, helper_arguments("/opt/tool/setup", c.arguments));
        EXPECT_FALSE(fs::exists(stand_in.folder() / "pwned"));
    }
}

TEST(PkexecLauncher, RunsTheHelperInTheRequestedFolderAndReapsIt) {
    PkexecStandIn stand_in;
    const fs::path work = stand_in.folder() / "work folder";
    fs::create_directory(work);
    auto launcher = make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});

    ASSERT_TRUE(launcher->launch({"/opt/tool/setup", "--quiet", work.string()}));
    const auto recorded = stand_in.wait_for_record();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->directory, fs::canonical(work));
    EXPECT_EQ(recorded->arguments, helper_arguments("/opt/tool/setup", {"--quiet"}));
    EXPECT_TRUE(reaped_within(recorded->pid, 2000ms));
}

TEST(PkexecLauncher, AnEmptyFolderKeepsTheCallersFolder) {
    PkexecStandIn stand_in;
    auto launcher = make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});

    ASSERT_TRUE(launcher->launch({"/opt/tool/setup", "", ""}));
    const auto recorded = stand_in.wait_for_record();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->directory, fs::canonical(fs::current_path()));
}

TEST(PkexecLauncher, WarnsWhenTheHelperReportsARefusal) {
    for (const int status : {126, 127}) {
        SCOPED_TRACE(status);
        PkexecStandIn stand_in(status);
        auto warnings = std::make_shared<Warnings>();
        auto launcher =
            make_pkexec_launcher({.helper = stand_in.path(), .warnings = Warnings::sink(warnings)});

        ASSERT_TRUE(launcher->launch({"/opt/tool/setup", "", ""}));
        const auto line = warnings->wait_for_line();
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("/opt/tool/setup"), std::string::npos) << *line;
        EXPECT_NE(line->find(fmt::format("exit {}", status)), std::string::npos) << *line;
    }
}

TEST(PkexecLauncher, FailsWithoutStartingWhenTheLaunchCannotHappen) {
    PkexecStandIn stand_in;
    struct Case {
        const char* what;
        fs::path helper;
        ElevatedLaunch request;
    };
    using std::string_literals::operator""s;
    const Case cases[] = {
        {"missing helper", stand_in.folder() / "absent", {"/opt/tool/setup", "", ""}},
        {"missing folder", stand_in.path(), {"/opt/tool/setup", "", "/nonexistent/folder"}},
        {"NUL in the file", stand_in.path(), {"/opt/tool/setup\0x"s, "", ""}},
        {"NUL in the parameters", stand_in.path(), {"/opt/tool/setup", "a\0b"s, ""}},
        {"NUL in the folder",
         stand_in.path(),
         {"/opt/tool/setup", "", stand_in.folder().string() + "\0x"s}},
        // pkexec would read these as its own options: --version answers
        // success having started nothing, --user runs the rest as another.
        {"an option for a file", stand_in.path(), {"--version", "", ""}},
        {"an option taking the next word", stand_in.path(), {"--user", "root /opt/tool/setup", ""}},
        {"a lone dash", stand_in.path(), {"-", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto launcher = make_pkexec_launcher({.helper = c.helper, .warnings = {}});
        const auto launched = launcher->launch(c.request);
        ASSERT_FALSE(launched);
        EXPECT_FALSE(launched.error().message.empty());
    }
    EXPECT_FALSE(fs::exists(stand_in.record_path()));
}

}  // namespace
}  // namespace platform::linux_os
