/*
 * Writes a shell script to run in place of pkexec, which records its process id, working directory
 * and arguments and then exits with the chosen status. wait_for_record() polls for the file that
 * the script leaves and splits it into those fields.
 */
#include "platform/fake/pkexec_stand_in.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace platform::fake {

namespace fs = std::filesystem;

PkexecStandIn::PkexecStandIn(int exit_status) {
    // The script fills a .part file and then renames it, so a reader that finds the record finds
    // it complete.
    test_support::write_file(path(),
                             fmt::format("#!/bin/sh\n"
                                         "printf '%s\\0' \"$$\" \"$(pwd -P)\" \"$@\" > '{0}.part'\n"
                                         "mv '{0}.part' '{0}'\n"
                                         "exit {1}\n",
                                         record_path().string(), exit_status));
    fs::permissions(path(), fs::perms::owner_all);
}

std::optional<PkexecRecord> PkexecStandIn::wait_for_record() const {
    using namespace std::chrono_literals;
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
    // A NUL ends each field, so spaces and newlines in arguments survive. The bytes 41, NUL, /tmp,
    // NUL, a b, NUL give process id 41, folder /tmp and the single argument "a b".
    for (std::size_t end = bytes.find('\0'); end != std::string::npos;
         start = end + 1, end = bytes.find('\0', start)) {
        fields.push_back(bytes.substr(start, end - start));
    }
    if (fields.size() < 2) {
        return std::nullopt;
    }
    return PkexecRecord{std::stoi(fields[0]), fields[1],
                        std::vector<std::string>(fields.begin() + 2, fields.end())};
}

}  // namespace platform::fake
