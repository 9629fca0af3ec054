/*
 * Gives tests a scratch directory tied to an object's lifetime, plus whole-file helpers that work
 * on bytes. Both helpers open in binary mode, so text read back matches what was written, line
 * endings included.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace common_skf::testing {

/// A fresh folder under the system's temp folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                fmt::format("skf-test-{:08x}{:08x}", random(), random());
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace common_skf::testing
