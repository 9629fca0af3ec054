/*
 * Runs a command as a child process whose output goes to a file, and reads that file to learn what
 * was printed. A ChildProcess holds the child together with the file's path, so a caller can wait
 * for some text while the child still runs. command_output instead waits for the child to end and
 * returns its whole output. Both start the child through platform::SpawnedProcess and pass its
 * failures on as message strings.
 */
#include "test_support/child_process.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace test_support {

namespace {

// How often a wait for a line reads the output again; the child's exit
// ends the pause at once.
constexpr auto kOutputPollPause = std::chrono::milliseconds(10);

/// The file's bytes from `offset` on.
std::string read_from(const std::filesystem::path& path, std::size_t offset) {
    // A file that cannot be opened, or that ends before `offset`, reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string command_text(const std::vector<std::string>& argv) {
    return fmt::format("{}", fmt::join(argv, " "));
}

}  // namespace

tl::expected<ChildProcess, std::string> ChildProcess::spawn(ChildOptions options) {
    std::unique_ptr<TempFolder> folder;
    // With no file named, the new folder goes into the ChildProcess along with the path, so the
    // file lasts as long as the object needs it.
    if (options.output.empty()) {
        folder = std::make_unique<TempFolder>();
        options.output = folder->path() / "output";
    }
    auto process = platform::SpawnedProcess::spawn(
        {.argv = std::move(options.argv),
         .environment = std::move(options.environment),
         .output = options.output,
         .standard_error = options.standard_error});
    if (!process) {
        return tl::make_unexpected(process.error().message);
    }
    return ChildProcess(std::move(folder), std::move(options.output), std::move(*process));
}

bool ChildProcess::wait_for_line(std::string_view text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string seen;
    for (;;) {
        // A match may begin in what was read before, never earlier than this.
        const std::size_t from = seen.size() > text.size() ? seen.size() - text.size() : 0;
        // Asked before the read: a child seen as ended has written its last, so the read below
        // gets all of it. The other way round, a line printed between the two steps would be
        // missed.
        const bool ended = process_.wait_for_exit(std::chrono::milliseconds(0)).has_value();
        seen += read_from(output_, seen.size());
        // With "starting\nre" read before (11 bytes) and "ready" sought, the search starts at 6
        // and finds the match at 9.
        if (seen.find(text, from) != std::string::npos) {
            return true;
        }
        // Comes after the search, so a limit of zero still gets one read.
        if (ended || std::chrono::steady_clock::now() >= until) {
            return false;
        }
        process_.wait_for_exit(kOutputPollPause);
    }
}

std::string ChildProcess::output() const { return read_from(output_, 0); }

tl::expected<std::string, std::string> command_output(std::vector<std::string> argv,
                                                      std::chrono::milliseconds limit,
                                                      platform::StandardError errors) {
    // Made before argv is moved away, since the messages below need it.
    const std::string command = command_text(argv);
    // Declared before the process, so it is destroyed after it.
    TempFolder folder;
    auto process = platform::SpawnedProcess::spawn({.argv = std::move(argv),
                                                    .output = folder.path() / "output",
                                                    .standard_error = errors});
    if (!process) {
        return tl::make_unexpected(process.error().message);
    }
    const auto code = process->wait_for_exit(limit);
    if (!code) {
        return tl::make_unexpected(
            fmt::format("{} still ran after {} ms", command, limit.count()));
    }
    if (*code != 0) {
        return tl::make_unexpected(fmt::format("{} ended with {}", command, *code));
    }
    return read_from(folder.path() / "output", 0);
}

}  // namespace test_support
