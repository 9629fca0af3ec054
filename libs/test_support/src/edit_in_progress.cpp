/*
 * Holds a file lock on a background thread until something else in this process opens the lock
 * file, then makes an edit and releases the lock. A test can so have its own lock attempt wait on
 * an edit that is under way. The constructor takes the lock before it returns, end() reports how
 * the hold went, and the destructor waits for the thread.
 */
#include "test_support/edit_in_progress.hpp"

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_lock.hpp"

namespace test_support {

namespace {

namespace fs = std::filesystem;

// The waiter's FileLock keeps the lock file open while it tries, so the
// file is open twice in this process: the holder's and the waiter's.
std::size_t times_open(const fs::path& file) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;  // closed since it was listed
        // Compares the files the descriptors lead to, not their paths; one that cannot be looked
        // up counts as no match.
        if (fs::equivalent(fd.path(), file, gone)) {
            ++count;
        }
    }
    return count;
}

EditEnd hold_then_edit(platform::FileLock lock, const fs::path& lock_file,
                       const std::function<void()>& edit, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    bool waited = false;
    // The count comes before the clock, so a zero bound still gets one look.
    while (!(waited = times_open(lock_file) > 1) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs under the lock, with or without a waiter.
    edit();
    { platform::FileLock released = std::move(lock); }
    return waited ? EditEnd::AfterAWait : EditEnd::WithoutAWait;
}

}  // namespace

EditInProgress::EditInProgress(fs::path lock_file, std::function<void()> edit,
                               std::chrono::milliseconds bound)
    : bound_(bound) {
    // Does not wait: a failure to get the lock at once is reported as LockBusy, and the edit never
    // runs.
    auto lock = platform::FileLock::acquire(lock_file, std::chrono::milliseconds(0));
    if (!lock) {
        std::promise<EditEnd> busy;
        busy.set_value(EditEnd::LockBusy);
        ended_ = busy.get_future();
        return;
    }
    ended_ = std::async(std::launch::async, hold_then_edit, std::move(*lock), std::move(lock_file),
                        std::move(edit), bound);
}

EditInProgress::~EditInProgress() {
    if (ended_.valid()) {
        ended_.wait();
    }
}

EditEnd EditInProgress::end() {
    // The extra second leaves the edit time after the thread's own bound. NotYet keeps the future,
    // so end() can be called again; get() uses it up.
    if (ended_.wait_for(bound_ + std::chrono::seconds(1)) != std::future_status::ready) {
        return EditEnd::NotYet;
    }
    return ended_.get();
}

}  // namespace test_support
