#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>

namespace test_support {

/// How an edit in progress ended.
enum class EditEnd {
    AfterAWait,    ///< made while another in this process waited for the lock
    WithoutAWait,  ///< made once the bound passed with no one waiting
    LockBusy,      ///< not made: someone else held the lock already
    NotYet,        ///< not ended within the bound
};

inline std::ostream& operator<<(std::ostream& out, EditEnd end) {
    constexpr const char* kNames[] = {"AfterAWait", "WithoutAWait", "LockBusy", "NotYet"};
    return out << kNames[static_cast<int>(end)];
}

/// Another program's edit of a shared file, in progress: it takes the
/// file's lock (`platform::FileLock` at `lock_file`) at once, and a thread of
/// its own holds it until a waiter in this process has opened the lock file
/// to wait for it, or `bound` has passed; then it makes `edit` and lets go.
/// A test thus shows that a writer of its own waits for the edit and reads
/// the file only after it.
class EditInProgress {
  public:
    EditInProgress(std::filesystem::path lock_file, std::function<void()> edit,
                   std::chrono::milliseconds bound = std::chrono::seconds(5));
    ~EditInProgress();
    EditInProgress(const EditInProgress&) = delete;
    EditInProgress& operator=(const EditInProgress&) = delete;

    /// Waits for the end, at most the bound and a second more.
    [[nodiscard]] EditEnd end();

  private:
    std::chrono::milliseconds bound_;
    std::future<EditEnd> ended_;
};

}  // namespace test_support
