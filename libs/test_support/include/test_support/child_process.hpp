#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/spawned_process.hpp"
#include "test_support/temp_folder.hpp"

namespace test_support {

struct ChildOptions {
    /// The program and its arguments; a program without a slash is looked
    /// up on PATH.
    std::vector<std::string> argv{};
    /// Set or removed over this process's environment, in order.
    std::vector<platform::EnvironmentChange> environment{};
    /// Receives standard output (and standard error, unless said otherwise
    /// below); when empty, a file in a temporary folder of the child's own,
    /// removed with it.
    std::filesystem::path output{};
    platform::StandardError standard_error = platform::StandardError::ToOutput;
};

/// A program a test runs beside itself, its output in a file the test reads
/// while it runs. Every wait is bounded. Killed (SIGKILL) and reaped when
/// dropped. One thread at a time may use it.
class ChildProcess {
  public:
    [[nodiscard]] static tl::expected<ChildProcess, std::string> spawn(ChildOptions options);

    /// True once a line of the output holds `text`, within `limit`; false
    /// when the bound passed or the child ended without printing it.
    bool wait_for_line(std::string_view text, std::chrono::milliseconds limit);

    /// Everything printed so far.
    std::string output() const;
    const std::filesystem::path& output_path() const { return output_; }

    /// The exit code (128 + the signal's number when a signal ended it);
    /// none when the child still runs after `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        return process_.wait_for_exit(limit);
    }
    /// True once the child has been stopped by a signal, within `limit`.
    bool wait_for_stop(std::chrono::milliseconds limit) { return process_.wait_for_stop(limit); }
    void signal(int number) { process_.signal(number); }
    int pid() const { return process_.pid(); }

  private:
    ChildProcess(std::unique_ptr<TempFolder> folder, std::filesystem::path output,
                 platform::SpawnedProcess process)
        : folder_(std::move(folder)), output_(std::move(output)), process_(std::move(process)) {}

    // The folder goes last, after the child that writes into it.
    std::unique_ptr<TempFolder> folder_;
    std::filesystem::path output_;
    platform::SpawnedProcess process_;
};

/// What the command prints on standard output (its standard error goes
/// where `errors` says, this process's by default); a failure when it cannot
/// start, ends with a code other than 0, or still runs after `limit` (it is
/// then killed).
[[nodiscard]] tl::expected<std::string, std::string> command_output(
    std::vector<std::string> argv, std::chrono::milliseconds limit,
    platform::StandardError errors = platform::StandardError::Inherited);

}  // namespace test_support
