#include "platform/linux/pkexec_launcher.hpp"

#include <sys/types.h>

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

#include "test_support/temp_folder.hpp"

namespace platform::linux_os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// What the stand-in saw: its pid, its working folder, its arguments.
struct Recorded {
    pid_t pid = 0;
    fs::path directory;
    std::vector<std::string> arguments;
};

/// A script in a temporary folder that takes pkexec's place: it records its
/// pid, working folder and arguments (NUL-separated, written whole by a
/// rename) and exits with the given status.
class StandIn {
  public:
    explicit StandIn(int exit_status = 0) {
        test_support::write_file(
            path(), fmt::format("#!/bin/sh\n"
                                "printf '%s\\0' \"$$\" \"$(pwd -P)\" \"$@\" > '{0}.part'\n"
                                "mv '{0}.part' '{0}'\n"
                                "exit {1}\n",
                                record_path().string(), exit_status));
        fs::permissions(path(), fs::perms::owner_all);
    }

    fs::path path() const { return folder_.path() / "pkexec"; }
    fs::path record_path() const { return folder_.path() / "record"; }
    const fs::path& folder() const { return folder_.path(); }

    std::optional<Recorded> wait_for_record() const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!fs::exists(record_path())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        const std::string bytes = test_support::read_file(record_path());
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end = bytes.find('\0'); end != std::string::npos;
             start = end + 1, end = bytes.find('\0', start)) {
            fields.push_back(bytes.substr(start, end - start));
        }
        if (fields.size() < 2) {
            return std::nullopt;
        }
        return Recorded{static_cast<pid_t>(std::stol(fields[0])), fields[1],
                        std::vector<std::string>(fields.begin() + 2, fields.end())};
    }

  private:
    test_support::TempFolder folder_;
};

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
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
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
        StandIn stand_in;
        auto launcher = make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});
        ASSERT_TRUE(launcher->launch({"/opt/tool/setup", c.parameters, ""}));
        const auto recorded = stand_in.wait_for_record();
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->arguments, helper_arguments("/opt/tool/setup", c.arguments));
        EXPECT_FALSE(fs::exists(stand_in.folder() / "pwned"));
    }
}

TEST(PkexecLauncher, RunsTheHelperInTheRequestedFolderAndReapsIt) {
    StandIn stand_in;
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
    StandIn stand_in;
    auto launcher = make_pkexec_launcher({.helper = stand_in.path(), .warnings = {}});

    ASSERT_TRUE(launcher->launch({"/opt/tool/setup", "", ""}));
    const auto recorded = stand_in.wait_for_record();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->directory, fs::canonical(fs::current_path()));
}

TEST(PkexecLauncher, WarnsWhenTheHelperReportsARefusal) {
    for (const int status : {126, 127}) {
        SCOPED_TRACE(status);
        StandIn stand_in(status);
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
    StandIn stand_in;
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
