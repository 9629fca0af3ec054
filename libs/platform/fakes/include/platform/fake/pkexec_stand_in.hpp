#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_folder.hpp"

namespace platform::fake {

/// What a pkexec stand-in saw: its pid, its working folder, its arguments.
struct PkexecRecord {
    int pid = 0;
    std::filesystem::path directory;
    std::vector<std::string> arguments;
};

/// A script in a temporary folder that takes pkexec's place: it records its
/// pid, working folder and arguments (NUL-separated, written whole by a
/// rename) and exits with the given status.
class PkexecStandIn {
  public:
    explicit PkexecStandIn(int exit_status = 0);

    std::filesystem::path path() const { return folder_.path() / "pkexec"; }
    std::filesystem::path record_path() const { return folder_.path() / "record"; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    /// The record of the run, once it is there (up to 5 s).
    std::optional<PkexecRecord> wait_for_record() const;

  private:
    test_support::TempFolder folder_;
};

}  // namespace platform::fake
